// The x87's 80-bit extended format worked out on integers, for machines whose long double is not
// it.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace x87 {

// A value in the x87's own register layout: a sign and a 15-bit biased exponent in one 16-bit word,
// and a 64-bit significand whose top bit, the integer bit, is written out rather than implied.
// Every operation gives the bits the x87 gives with its precision set to 64 bits, rounding to
// nearest with ties to even, and every exception masked: overflow gives an infinity, underflow a
// denormal or zero, an invalid operation the "real indefinite" NaN, and a NaN operand comes back
// quieted, as the x87 chooses between two.
struct SoftExtended {
    uint16_t SignExponent = 0;
    uint64_t Significand = 0;

    static constexpr uint16_t SignBit = 0x8000;
    static constexpr uint16_t ExponentMask = 0x7FFF;
    static constexpr int32_t Bias = 16383;
    static constexpr uint64_t IntegerBit = uint64_t{1} << 63;

    constexpr SoftExtended() = default;

    // The exact value: a 64-bit significand holds every integer of up to 64 bits.
    template <std::integral T>
    constexpr SoftExtended(T value) { // NOLINT: converts implicitly, as an integer widens
        bool negative = false;
        if constexpr (std::is_signed_v<T>) {
            negative = value < 0;
        }
        const auto magnitude =
            negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (magnitude == 0) {
            return;
        }
        const int shift = std::countl_zero(magnitude);
        SignExponent = static_cast<uint16_t>((negative ? SignBit : 0) | (Bias + 63 - shift));
        Significand = magnitude << shift;
    }

    // Exact as well: the extended format holds every double and every float.
    SoftExtended(double value); // NOLINT
    SoftExtended(float value);  // NOLINT

    // The value significand * 2^exponent, as an exact constant (pi, say), when significand is
    // normalised, with its top bit set.
    static constexpr SoftExtended FromParts(bool negative, int32_t exponent, uint64_t significand) {
        SoftExtended x;
        x.SignExponent = static_cast<uint16_t>((negative ? SignBit : 0) | (exponent + 63 + Bias));
        x.Significand = significand;
        return x;
    }

    // Rounded once, to nearest with ties to even, into the narrower format: a value beyond its
    // range becomes an infinity, one below it a subnormal or zero.
    explicit operator double() const;
    explicit operator float() const;

    bool IsNegative() const {
        return (SignExponent & SignBit) != 0;
    }
    int32_t BiasedExponent() const {
        return SignExponent & ExponentMask;
    }
    bool IsNaN() const {
        return BiasedExponent() == ExponentMask && (Significand << 1) != 0;
    }
    bool IsInfinite() const {
        return BiasedExponent() == ExponentMask && (Significand << 1) == 0;
    }
    bool IsZero() const {
        return BiasedExponent() == 0 && Significand == 0;
    }

    friend SoftExtended operator+(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a, SoftExtended b);
    friend SoftExtended operator*(SoftExtended a, SoftExtended b);
    friend SoftExtended operator/(SoftExtended a, SoftExtended b);
    friend SoftExtended operator-(SoftExtended a) {
        a.SignExponent ^= SignBit;
        return a;
    }

    // IEEE comparisons: a NaN is unordered, so every one of them but != is false for it, and the
    // two zeros are equal.
    friend bool operator==(SoftExtended a, SoftExtended b);
    friend bool operator<(SoftExtended a, SoftExtended b);
    friend bool operator!=(SoftExtended a, SoftExtended b) {
        return !(a == b);
    }
    friend bool operator>(SoftExtended a, SoftExtended b) {
        return b < a;
    }
    friend bool operator<=(SoftExtended a, SoftExtended b) {
        return a < b || a == b;
    }
    friend bool operator>=(SoftExtended a, SoftExtended b) {
        return b < a || a == b;
    }
};

// The square root, rounded once.
SoftExtended Sqrt(SoftExtended x);

// The x87's store to a 32-bit integer (FISTP) in round-to-nearest: ties go to the even integer,
// and a NaN, an infinity or a rounded value outside -2147483648..2147483647 gives the "integer
// indefinite", -2147483648.
int32_t RoundToInt32(SoftExtended x);

} // namespace x87

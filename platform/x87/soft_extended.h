// The x87's 80-bit extended format worked out on integers, for machines whose long double is not
// it.
#pragma once

#include "platform/x87/soft_extended_normal.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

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

    // Exact as well: the extended format holds every double and every float. A normal one is
    // widened inline, anything else by the general routine.
    SoftExtended(double value) { // NOLINT
        if (!normal::WidenDouble(normal::BitsOf(value), SignExponent, Significand)) {
            *this = FromDouble(value);
        }
    }
    SoftExtended(float value) { // NOLINT
        if (!normal::WidenSingle(normal::BitsOf(value), SignExponent, Significand)) {
            *this = FromFloat(value);
        }
    }
    [[gnu::noinline]] static SoftExtended FromDouble(double value);
    [[gnu::noinline]] static SoftExtended FromFloat(float value);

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
    explicit operator double() const {
        uint64_t bits;
        if (!normal::NarrowToDouble(SignExponent, Significand, bits)) {
            return NarrowWords(SignExponent, Significand);
        }
        return normal::DoubleOf(bits);
    }
    explicit operator float() const;
    double NarrowToDouble() const {
        return NarrowWords(SignExponent, Significand);
    }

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

    // The general routines, for any operands; the operators below take them where the inline
    // forms do not apply.
    static SoftExtended Add(SoftExtended a, SoftExtended b);
    static SoftExtended Subtract(SoftExtended a, SoftExtended b);
    static SoftExtended Multiply(SoftExtended a, SoftExtended b);
    static SoftExtended Divide(SoftExtended a, SoftExtended b);

    [[gnu::always_inline]] friend SoftExtended operator+(SoftExtended a, SoftExtended b) {
        SoftExtended sum;
        if (AddNormal(a, b.SignExponent, b.Significand, sum)) {
            return sum;
        }
        return AddWords(a.SignExponent, a.Significand, b.SignExponent, b.Significand);
    }
    [[gnu::always_inline]] friend SoftExtended operator-(SoftExtended a, SoftExtended b) {
        SoftExtended difference;
        if (AddNormal(a, static_cast<uint16_t>(b.SignExponent ^ SignBit), b.Significand,
                      difference)) {
            return difference;
        }
        return SubtractWords(a.SignExponent, a.Significand, b.SignExponent, b.Significand);
    }
    [[gnu::always_inline]] friend SoftExtended operator*(SoftExtended a, SoftExtended b) {
        const bool negative = a.IsNegative() != b.IsNegative();
        // A zero times a finite number is a zero of the product's sign.
        if ((a.IsZero() || b.IsZero()) && a.BiasedExponent() != ExponentMask &&
            b.BiasedExponent() != ExponentMask) {
            return Packed(negative, 0, 0);
        }
        int32_t exponent = 0;
        uint64_t significand = 0;
        if (normal::IsNormal(a.BiasedExponent(), a.Significand) &&
            normal::IsNormal(b.BiasedExponent(), b.Significand) &&
            normal::Multiply(a.BiasedExponent(), a.Significand, b.BiasedExponent(), b.Significand,
                             exponent, significand)) {
            return Packed(negative, exponent, significand);
        }
        return MultiplyWords(a.SignExponent, a.Significand, b.SignExponent, b.Significand);
    }
    [[gnu::always_inline]] friend SoftExtended operator/(SoftExtended a, SoftExtended b) {
        int32_t exponent = 0;
        uint64_t significand = 0;
        if (normal::IsNormal(a.BiasedExponent(), a.Significand) &&
            normal::IsNormal(b.BiasedExponent(), b.Significand) &&
            normal::Divide(a.BiasedExponent(), a.Significand, b.BiasedExponent(), b.Significand,
                           exponent, significand)) {
            return Packed(a.IsNegative() != b.IsNegative(), exponent, significand);
        }
        return DivideWords(a.SignExponent, a.Significand, b.SignExponent, b.Significand);
    }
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

private:
    // The general routines as the inline forms call them, each operand as its two words: kept out
    // of line, so that the inline forms stay small enough to be inlined into the arithmetic that
    // calls them, and taking no SoftExtended, which WebAssembly would pass in memory, so that the
    // caller keeps its values in registers.
    [[gnu::noinline]] static SoftExtended AddWords(uint16_t ae, uint64_t as, uint16_t be,
                                                   uint64_t bs);
    [[gnu::noinline]] static SoftExtended SubtractWords(uint16_t ae, uint64_t as, uint16_t be,
                                                        uint64_t bs);
    [[gnu::noinline]] static SoftExtended MultiplyWords(uint16_t ae, uint64_t as, uint16_t be,
                                                        uint64_t bs);
    [[gnu::noinline]] static SoftExtended DivideWords(uint16_t ae, uint64_t as, uint16_t be,
                                                      uint64_t bs);
    [[gnu::noinline]] static double NarrowWords(uint16_t signExponent, uint64_t significand);

    // a + b for normal operands with a normal sum, b given by its sign and exponent (with the
    // sign of a subtraction applied) and its significand.
    [[gnu::always_inline]] static bool AddNormal(SoftExtended a, uint16_t bSignExponent,
                                                 uint64_t bSignificand, SoftExtended& sum) {
        int32_t ea = a.BiasedExponent();
        int32_t eb = bSignExponent & ExponentMask;
        uint64_t sa = a.Significand;
        uint64_t sb = bSignificand;
        if (!normal::IsNormal(ea, sa) || !normal::IsNormal(eb, sb)) {
            // A zero added to a finite number leaves it as it is, and the sum of two zeros is -0
            // only when both are negative, as the general routine has it.
            if (eb == 0 && sb == 0 && ea != ExponentMask) {
                const bool bothNegative = a.IsNegative() && (bSignExponent & SignBit) != 0;
                sum = ea == 0 && sa == 0 ? Packed(bothNegative, 0, 0) : a;
                return true;
            }
            if (ea == 0 && sa == 0 && eb != ExponentMask) {
                sum.SignExponent = bSignExponent;
                sum.Significand = sb;
                return true;
            }
            return false;
        }
        const bool sameSign = ((a.SignExponent ^ bSignExponent) & SignBit) == 0;
        bool negative = a.IsNegative();
        if (eb > ea || (eb == ea && sb > sa)) {
            std::swap(ea, eb);
            std::swap(sa, sb);
            negative = (bSignExponent & SignBit) != 0;
        }
        int32_t exponent = 0;
        uint64_t significand = 0;
        const bool done =
            sameSign ? normal::AddMagnitudes(ea, sa, ea - eb, sb, exponent, significand)
                     : normal::SubtractMagnitudes(ea, sa, ea - eb, sb, exponent, significand);
        if (done) {
            sum = Packed(negative, exponent, significand);
        }
        return done;
    }

    static SoftExtended Packed(bool negative, int32_t exponent, uint64_t significand) {
        SoftExtended x;
        x.SignExponent = static_cast<uint16_t>((negative ? SignBit : 0) | exponent);
        x.Significand = significand;
        return x;
    }
};

// The square root, rounded once.
SoftExtended Sqrt(SoftExtended x);

// The x87's store to a 32-bit integer (FISTP) in round-to-nearest: ties go to the even integer,
// and a NaN, an infinity or a rounded value outside -2147483648..2147483647 gives the "integer
// indefinite", -2147483648.
int32_t RoundToInt32(SoftExtended x);

} // namespace x87

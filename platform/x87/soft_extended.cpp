// The x87's 80-bit extended format worked out on integers, for machines whose long double is not
// it.
//
// Method: each operation forms its exact result, or one truncated with a sticky bit below every
// bit that can matter, in a 128-bit integer, and one routine rounds that to the 64-bit significand
// as the x87 does; the narrowing to double and to single rounds once more in the same way.
#include "platform/x87/soft_extended.h"

#include <cstring>
#include <utility>

namespace x87 {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint16_t InfinityExponent = SoftExtended::ExponentMask;
constexpr uint64_t QuietBit = uint64_t{1} << 62;
constexpr uint64_t Half = uint64_t{1} << 63;

SoftExtended Make(bool negative, int32_t exponent, uint64_t significand) {
    SoftExtended x;
    x.SignExponent = static_cast<uint16_t>((negative ? SoftExtended::SignBit : 0) | exponent);
    x.Significand = significand;
    return x;
}

SoftExtended FromWords(uint16_t signExponent, uint64_t significand) {
    SoftExtended x;
    x.SignExponent = signExponent;
    x.Significand = significand;
    return x;
}

SoftExtended Zero(bool negative) {
    return Make(negative, 0, 0);
}

SoftExtended Infinity(bool negative) {
    return Make(negative, InfinityExponent, SoftExtended::IntegerBit);
}

// What the x87 gives for an invalid operation (infinity minus infinity, zero over zero, ...).
SoftExtended RealIndefinite() {
    return Make(true, InfinityExponent, SoftExtended::IntegerBit | QuietBit);
}

// A NaN operand comes back quieted; of two, the one with the larger significand, and of two
// with the same significand the positive one.
SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) {
    SoftExtended nan = a;
    if (!a.IsNaN() || (b.IsNaN() && (b.Significand > a.Significand ||
                                     (b.Significand == a.Significand && !b.IsNegative())))) {
        nan = b;
    }
    nan.Significand |= QuietBit;
    return nan;
}

// The 128-bit integers are worked on in their two 64-bit halves wherever the compiler would call
// its runtime: on 32-bit WebAssembly a shift by a variable amount, a product and a quotient of
// 128-bit integers are calls to general routines, which took a fifth of the emulation's time. A
// shift by a constant, an addition and a comparison are inline already.
uint64_t High(Wide v) {
    return static_cast<uint64_t>(v >> 64);
}

uint64_t Low(Wide v) {
    return static_cast<uint64_t>(v);
}

Wide Join(uint64_t high, uint64_t low) {
    return (Wide{high} << 64) | low;
}

int LeadingZeros(Wide v) {
    const uint64_t high = High(v);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(Low(v));
}

// v << n for 0 <= n < 128.
Wide ShiftLeft(Wide v, int n) {
    if (n == 0) {
        return v;
    }
    if (n >= 64) {
        return Join(Low(v) << (n - 64), 0);
    }
    return Join((High(v) << n) | (Low(v) >> (64 - n)), Low(v) << n);
}

// Shifts right, keeping in the lowest bit whether anything nonzero was shifted out.
Wide ShiftRightSticky(Wide v, int n) {
    if (n <= 0) {
        return v;
    }
    if (n >= 128) {
        return v != 0 ? 1 : 0;
    }
    const uint64_t high = High(v);
    const uint64_t low = Low(v);
    if (n >= 64) {
        const bool lost = low != 0 || (n > 64 && (high << (128 - n)) != 0);
        return Join(0, (high >> (n - 64)) | (lost ? 1 : 0));
    }
    const bool lost = (low << (64 - n)) != 0;
    return Join(high >> n, (high << (64 - n)) | (low >> n) | (lost ? 1 : 0));
}

// The exact 128-bit product of two 64-bit integers, from four products of their 32-bit halves.
Wide MultiplyWide(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xFFFFFFFF;
    const uint64_t a1 = a >> 32;
    const uint64_t b0 = b & 0xFFFFFFFF;
    const uint64_t b1 = b >> 32;
    const uint64_t p00 = a0 * b0;
    const uint64_t p01 = a0 * b1;
    const uint64_t p10 = a1 * b0;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return Join(a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
                (middle << 32) | (p00 & 0xFFFFFFFF));
}

// The quotient and remainder of (high * 2^64 + low) / divisor, for a divisor with its top bit set
// and high < divisor, so that the quotient has 64 bits: long division in two 32-bit digits, each
// estimated from the divisor's top half and corrected down at most twice (Knuth's algorithm D).
struct WideQuotient {
    uint64_t Quotient;
    uint64_t Remainder;
};

WideQuotient DivideLong(uint64_t high, uint64_t low, uint64_t divisor) {
    constexpr uint64_t Base = uint64_t{1} << 32;
    const uint64_t d1 = divisor >> 32;
    const uint64_t d0 = divisor & 0xFFFFFFFF;
    const uint64_t n1 = low >> 32;
    const uint64_t n0 = low & 0xFFFFFFFF;
    // The digit's estimate from the top two digits of what is left; q * d0 and Base * rest stay
    // below 2^64 while rest < Base.
    const auto digit = [&](uint64_t top, uint64_t next) {
        uint64_t q = top / d1;
        uint64_t rest = top - q * d1;
        while (q >= Base || q * d0 > Base * rest + next) {
            --q;
            rest += d1;
            if (rest >= Base) {
                break;
            }
        }
        return q;
    };
    // What is left after each digit is below the divisor, so it fits 64 bits, and the wrapping of
    // the products above it cancels out.
    const uint64_t q1 = digit(high, n1);
    const uint64_t left = high * Base + n1 - q1 * divisor;
    const uint64_t q0 = digit(left, n0);
    return {q1 * Base + q0, left * Base + n0 - q0 * divisor};
}

} // namespace

normal::Quotient normal::DivideWide(uint64_t high, uint64_t divisor) {
    const WideQuotient q = DivideLong(high, 0, divisor);
    return {q.Quotient, q.Remainder};
}

namespace {

// An operand's exponent and significand as they count in arithmetic: a denormal has the smallest
// exponent, 1, and no integer bit.
struct Operand {
    bool Negative;
    int32_t Exponent;
    uint64_t Significand;
};

Operand Unpack(SoftExtended x) {
    const int32_t exponent = x.BiasedExponent();
    return {x.IsNegative(), exponent == 0 ? 1 : exponent, x.Significand};
}

// The same, with the significand's top bit set; the exponent may drop below 1.
Operand Normalised(SoftExtended x) {
    Operand op = Unpack(x);
    const int shift = std::countl_zero(op.Significand);
    op.Significand <<= shift;
    op.Exponent -= shift;
    return op;
}

// Rounds the value v * 2^(exponent - Bias - 127) to the extended format, to nearest with ties to
// even: into a denormal below the normal range (the x87 with underflow masked), to an infinity
// above it.
SoftExtended RoundAndPack(bool negative, int32_t exponent, Wide v) {
    if (v == 0) {
        return Zero(negative);
    }
    const int shift = LeadingZeros(v);
    v = ShiftLeft(v, shift);
    exponent -= shift;
    if (exponent <= 0) {
        v = ShiftRightSticky(v, 1 - exponent);
        exponent = 0;
    }
    uint64_t significand = High(v);
    const uint64_t below = Low(v);
    if (below > Half || (below == Half && (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {
            significand = SoftExtended::IntegerBit;
            ++exponent;
        } else if (exponent == 0 && (significand & SoftExtended::IntegerBit) != 0) {
            exponent = 1;
        }
    }
    if (exponent >= InfinityExponent) {
        return Infinity(negative);
    }
    return Make(negative, exponent, significand);
}

// a + b when b's sign has already been applied.
SoftExtended AddSigned(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN()) {
        return PropagateNaN(a, b);
    }
    if (a.IsInfinite()) {
        return b.IsInfinite() && a.IsNegative() != b.IsNegative() ? RealIndefinite() : a;
    }
    if (b.IsInfinite()) {
        return b;
    }
    if (a.IsZero() && b.IsZero()) {
        return Zero(a.IsNegative() && b.IsNegative());
    }
    if (a.IsZero()) {
        return b;
    }
    if (b.IsZero()) {
        return a;
    }
    Operand x = Unpack(a);
    Operand y = Unpack(b);
    if (y.Exponent > x.Exponent || (y.Exponent == x.Exponent && y.Significand > x.Significand)) {
        std::swap(x, y);
    }
    // 62 bits below the significands keep every alignment up to 62 places exact; a larger one
    // leaves the smaller operand far below the rounding place, where only its stickiness counts.
    const Wide larger = Wide{x.Significand} << 62;
    const Wide smaller = ShiftRightSticky(Wide{y.Significand} << 62, x.Exponent - y.Exponent);
    if (x.Negative == y.Negative) {
        return RoundAndPack(x.Negative, x.Exponent + 2, larger + smaller);
    }
    // Equal magnitudes cancel to +0 when rounding to nearest.
    return RoundAndPack(x.Negative && larger != smaller, x.Exponent + 2, larger - smaller);
}

// The square root of a 128-bit integer, rounded down, and what is left over.
struct IntegerRoot {
    Wide Root;
    Wide Remainder;
};

IntegerRoot SquareRoot(Wide n) {
    Wide root = 0;
    Wide bit = Wide{1} << 126;
    while (bit > n) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return {root, n};
}

// The magnitude's bits in an IEEE binary format of the given significand width and bias, rounded
// once from a normalised extended significand and its unbiased exponent.
struct BinaryFormat {
    int FractionBits;
    int32_t Bias;
};

uint64_t RoundToBinary(uint64_t significand, int32_t exponent, BinaryFormat f) {
    const uint64_t infinity = uint64_t(2 * f.Bias + 1) << f.FractionBits;
    if (exponent > f.Bias) {
        return infinity;
    }
    const int32_t minExponent = 1 - f.Bias;
    const bool subnormal = exponent < minExponent;
    const int shift = 63 - f.FractionBits + (subnormal ? minExponent - exponent : 0);
    uint64_t kept = 0;
    uint64_t below = 0;
    if (shift < 64) {
        kept = significand >> shift;
        below = significand << (64 - shift);
    } else {
        below = shift == 64 ? significand : 1;
    }
    if (below > Half || (below == Half && (kept & 1) != 0)) {
        ++kept;
    }
    // The implied bit is still in kept, so it adds one to the exponent field: a carry out of the
    // significand moves into the exponent as it should, and a rounded-up subnormal becomes normal.
    const uint64_t bits =
        subnormal ? kept : (uint64_t(exponent + f.Bias - 1) << f.FractionBits) + kept;
    return bits < infinity ? bits : infinity;
}

uint64_t NarrowedBits(SoftExtended x, BinaryFormat f) {
    const int totalBits = f.FractionBits + (f.FractionBits == 52 ? 12 : 9);
    const uint64_t sign = x.IsNegative() ? uint64_t{1} << (totalBits - 1) : 0;
    const uint64_t infinity = uint64_t(2 * f.Bias + 1) << f.FractionBits;
    if (x.IsNaN()) {
        const uint64_t fraction = (x.Significand << 1) >> (64 - f.FractionBits);
        return sign | infinity | fraction | (uint64_t{1} << (f.FractionBits - 1));
    }
    if (x.IsInfinite()) {
        return sign | infinity;
    }
    if (x.Significand == 0) {
        return sign;
    }
    const Operand op = Normalised(x);
    return sign | RoundToBinary(op.Significand, op.Exponent - SoftExtended::Bias, f);
}

constexpr BinaryFormat DoubleFormat{52, 1023};
constexpr BinaryFormat SingleFormat{23, 127};

// A double's or a single's bits as an exact extended value.
SoftExtended Widened(uint64_t bits, BinaryFormat f) {
    const int exponentBits = f.FractionBits == 52 ? 11 : 8;
    const bool negative = ((bits >> (f.FractionBits + exponentBits)) & 1) != 0;
    const auto exponent =
        static_cast<int32_t>((bits >> f.FractionBits) & ((1u << exponentBits) - 1));
    const uint64_t fraction = bits & ((uint64_t{1} << f.FractionBits) - 1);
    const int toTop = 63 - f.FractionBits;
    if (exponent == 2 * f.Bias + 1) {
        // Loading a signalling NaN quiets it.
        return fraction == 0 ? Infinity(negative)
                             : Make(negative, InfinityExponent,
                                    SoftExtended::IntegerBit | QuietBit | (fraction << toTop));
    }
    if (exponent == 0) {
        if (fraction == 0) {
            return Zero(negative);
        }
        const int shift = std::countl_zero(fraction);
        return Make(negative, 1 - f.Bias + SoftExtended::Bias - (shift - toTop), fraction << shift);
    }
    return Make(negative, exponent - f.Bias + SoftExtended::Bias,
                SoftExtended::IntegerBit | (fraction << toTop));
}

// Exponent and significand together order the magnitudes, denormals below the normal numbers.
Wide Magnitude(SoftExtended x) {
    return (static_cast<Wide>(x.BiasedExponent()) << 64) | x.Significand;
}

} // namespace

SoftExtended SoftExtended::FromDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Widened(bits, DoubleFormat);
}

SoftExtended SoftExtended::FromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Widened(bits, SingleFormat);
}

double SoftExtended::NarrowWords(uint16_t signExponent, uint64_t significand) {
    const uint64_t bits = NarrowedBits(FromWords(signExponent, significand), DoubleFormat);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

SoftExtended::operator float() const {
    const auto bits = static_cast<uint32_t>(NarrowedBits(*this, SingleFormat));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

SoftExtended SoftExtended::AddWords(uint16_t ae, uint64_t as, uint16_t be, uint64_t bs) {
    return Add(FromWords(ae, as), FromWords(be, bs));
}

SoftExtended SoftExtended::SubtractWords(uint16_t ae, uint64_t as, uint16_t be, uint64_t bs) {
    return Subtract(FromWords(ae, as), FromWords(be, bs));
}

SoftExtended SoftExtended::MultiplyWords(uint16_t ae, uint64_t as, uint16_t be, uint64_t bs) {
    return Multiply(FromWords(ae, as), FromWords(be, bs));
}

SoftExtended SoftExtended::DivideWords(uint16_t ae, uint64_t as, uint16_t be, uint64_t bs) {
    return Divide(FromWords(ae, as), FromWords(be, bs));
}

SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b) {
    return AddSigned(a, b);
}

SoftExtended SoftExtended::Subtract(SoftExtended a, SoftExtended b) {
    // A NaN keeps its sign: only a number is negated.
    if (a.IsNaN() || b.IsNaN()) {
        return PropagateNaN(a, b);
    }
    return AddSigned(a, -b);
}

SoftExtended SoftExtended::Multiply(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN()) {
        return PropagateNaN(a, b);
    }
    const bool negative = a.IsNegative() != b.IsNegative();
    if (a.IsInfinite() || b.IsInfinite()) {
        return a.IsZero() || b.IsZero() ? RealIndefinite() : Infinity(negative);
    }
    if (a.IsZero() || b.IsZero()) {
        return Zero(negative);
    }
    const Operand x = Unpack(a);
    const Operand y = Unpack(b);
    return RoundAndPack(negative, x.Exponent + y.Exponent - SoftExtended::Bias + 1,
                        MultiplyWide(x.Significand, y.Significand));
}

SoftExtended SoftExtended::Divide(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN()) {
        return PropagateNaN(a, b);
    }
    const bool negative = a.IsNegative() != b.IsNegative();
    if (a.IsInfinite()) {
        return b.IsInfinite() ? RealIndefinite() : Infinity(negative);
    }
    if (b.IsInfinite()) {
        return Zero(negative);
    }
    if (b.IsZero()) {
        // Division by zero is masked: an infinity, unless there was nothing to divide.
        return a.IsZero() ? RealIndefinite() : Infinity(negative);
    }
    if (a.IsZero()) {
        return Zero(negative);
    }
    const Operand x = Normalised(a);
    const Operand y = Normalised(b);
    // 65 quotient bits (both significands have their top bit set, so the first is 1 exactly when
    // x's is at least y's) and then 62 more, with the final remainder as the sticky bit.
    const uint64_t first = x.Significand >= y.Significand ? 1 : 0;
    const WideQuotient quotient =
        DivideLong(x.Significand - first * y.Significand, 0, y.Significand);
    const WideQuotient more =
        DivideLong(quotient.Remainder >> 2, quotient.Remainder << 62, y.Significand);
    const Wide bits = Join(first, quotient.Quotient) << 62;
    return RoundAndPack(negative, x.Exponent - y.Exponent + SoftExtended::Bias + 1,
                        bits | more.Quotient | (more.Remainder != 0 ? 1 : 0));
}

bool operator==(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN()) {
        return false;
    }
    if (a.IsZero() && b.IsZero()) {
        return true;
    }
    return a.SignExponent == b.SignExponent && a.Significand == b.Significand;
}

bool operator<(SoftExtended a, SoftExtended b) {
    if (a.IsNaN() || b.IsNaN() || (a.IsZero() && b.IsZero())) {
        return false;
    }
    if (a.IsNegative() != b.IsNegative()) {
        return a.IsNegative();
    }
    return a.IsNegative() ? Magnitude(b) < Magnitude(a) : Magnitude(a) < Magnitude(b);
}

SoftExtended Sqrt(SoftExtended x) {
    if (x.IsNaN()) {
        return PropagateNaN(x, x);
    }
    if (x.IsZero()) {
        return x;
    }
    if (x.IsNegative()) {
        return RealIndefinite();
    }
    if (x.IsInfinite()) {
        return x;
    }
    // x = s * 2^(e - 63) with s normalised; shifting s left by 63 or 64 makes the exponent even,
    // and the root of the 127- or 128-bit integer has exactly 64 bits.
    const Operand op = Normalised(x);
    const int32_t e = op.Exponent - SoftExtended::Bias;
    const int shift = (e & 1) != 0 ? 64 : 63;
    const IntegerRoot r = SquareRoot(Wide{op.Significand} << shift);
    // A root of an integer is never exactly halfway between two integers, so the remainder alone
    // says which way to round: up when it exceeds the root.
    const uint64_t below = r.Remainder > r.Root ? Half | 1 : (r.Remainder != 0 ? 1 : 0);
    const int32_t half = (e - 63 - shift) / 2;
    return RoundAndPack(false, half + SoftExtended::Bias + 63, (r.Root << 64) | below);
}

int32_t RoundToInt32(SoftExtended x) {
    constexpr int32_t Indefinite = INT32_MIN;
    const int32_t exponent = x.BiasedExponent();
    if (exponent == InfinityExponent) {
        return Indefinite;
    }
    const int32_t e = exponent - SoftExtended::Bias;
    if (exponent == 0 || e < -1) {
        return 0;
    }
    if (e >= 31) {
        // Only -2^31 itself fits, and it is the indefinite's own value.
        return Indefinite;
    }
    uint64_t integer = e >= 0 ? x.Significand >> (63 - e) : 0;
    const uint64_t fraction = e >= 0 ? x.Significand << (e + 1) : x.Significand;
    // Arithmetic, not a branch: which way a value rounds is as good as random.
    integer += normal::RoundsUp(integer, fraction);
    const uint64_t limit = x.IsNegative() ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (integer > limit) {
        return Indefinite;
    }
    const auto low = static_cast<uint32_t>(integer);
    return static_cast<int32_t>(x.IsNegative() ? 0u - low : low);
}

} // namespace x87

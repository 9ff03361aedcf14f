// The emulated extended arithmetic's common case, inline: normal operands with a normal result.
//
// Method. Every operation the system does in its frame (the rotation's products and sums of a
// double and a single, the projection's product, sum and quotient, the narrowing to double, the
// loads of doubles and singles) has normal operands and a normal result. For those the general
// routines in soft_extended.cpp reduce to a few 64-bit steps with a known normalisation, done
// here where the caller can keep them in registers: on WebAssembly a SoftExtended passed to a
// routine goes through memory, and the general routines' 128-bit shifts by a variable amount are
// many instructions each. Anything else (a zero, a denormal, an infinity, a NaN, a result that
// would overflow or become denormal) returns false and takes the general routine, which the fast
// one must equal bit for bit; the tests hold both against the x87.
//
// Why the fast forms give the general ones' bits: each forms the same exact value, or the same
// value with everything below the rounding place folded into a sticky bit that cannot change the
// rounding (each case says why), and rounds it the way RoundAndPack does, to nearest with ties
// to even; with the result's exponent known to lie in 1..32766 before rounding, RoundAndPack
// takes no denormalising shift, and a rounding that carries into 32767 goes to the general
// routine, which gives the infinity.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace x87 {

struct SoftExtended;

namespace normal {

constexpr uint64_t IntegerBit = uint64_t{1} << 63;
constexpr uint64_t Half = uint64_t{1} << 63;
constexpr int32_t Bias = 16383;
constexpr int32_t LargestExponent = 0x7FFE;

// The bits of a double or a single and back, as std::bit_cast gives them where the library has it.
inline uint64_t BitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline double DoubleOf(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A biased exponent of a normal number, with the integer bit set, as the x87 makes them all.
inline bool IsNormal(int32_t exponent, uint64_t significand) {
    return static_cast<uint32_t>(exponent - 1) < LargestExponent && (significand & IntegerBit) != 0;
}

// Whether a value with the given last bit and the given 64-bit fraction of its last place below
// it rounds up, to nearest with ties to even: 1 or 0.
inline uint64_t RoundsUp(uint64_t last, uint64_t below) {
    return static_cast<uint64_t>(below > Half) | (static_cast<uint64_t>(below == Half) & last & 1);
}

// A significand and what lies below it, a 64-bit fraction of its last place, rounded to nearest
// with ties to even. Returns false when the significand carried out and the exponent would have to
// grow past the largest finite one. Which way a value rounds is as good as random, so every step
// here and in the forms below that depends on the value's bits is arithmetic rather than a
// branch, which the processor would guess wrong half the time; only the rare cases branch.
inline bool RoundBelow(uint64_t& significand, uint64_t below, int32_t& exponent) {
    const uint64_t rounded = significand + RoundsUp(significand, below);
    // Only all ones rounded up wraps to 0, and then the integer bit alone is the significand.
    const auto carried = static_cast<uint64_t>(rounded == 0);
    significand = rounded | (carried << 63);
    exponent += static_cast<int32_t>(carried);
    return exponent <= LargestExponent;
}

// The exact 128-bit product of two 64-bit significands, as high and low halves, from their
// 32-bit halves: four products, or two when one significand has its low 32 bits clear, as a
// single's, a small integer's and many doubles' have.
struct Product {
    uint64_t High;
    uint64_t Low;
};

inline Product MultiplySignificands(uint64_t a, uint64_t b) {
    if (static_cast<uint32_t>(a) == 0) {
        const uint64_t t = a;
        a = b;
        b = t;
    }
    const uint64_t a0 = a & 0xFFFFFFFF;
    const uint64_t a1 = a >> 32;
    const uint64_t b1 = b >> 32;
    if (static_cast<uint32_t>(b) == 0) {
        // a * b1 * 2^32: a1 * b1 + (a0 * b1 >> 32) is below (2^32 - 1)^2 + 2^32 < 2^64.
        const uint64_t p01 = a0 * b1;
        return {a1 * b1 + (p01 >> 32), p01 << 32};
    }
    const uint64_t b0 = b & 0xFFFFFFFF;
    const uint64_t p00 = a0 * b0;
    const uint64_t p01 = a0 * b1;
    const uint64_t p10 = a1 * b0;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
    return {a1 * b1 + (p01 >> 32) + (p10 >> 32) + (middle >> 32),
            (middle << 32) | (p00 & 0xFFFFFFFF)};
}

// The product of two normal numbers. Both significands have their top bit set, so the product's
// top bit is bit 127 or bit 126: a shift of at most one place normalises it, and the low half is
// then exactly what lies below the significand.
inline bool Multiply(int32_t ea, uint64_t sa, int32_t eb, uint64_t sb, int32_t& exponent,
                     uint64_t& significand) {
    Product p = MultiplySignificands(sa, sb);
    const uint64_t shift = (p.High >> 63) ^ 1;
    p.High = (p.High << shift) | ((p.Low >> 63) & shift);
    p.Low <<= shift;
    exponent = ea + eb - Bias + 1 - static_cast<int32_t>(shift);
    if (exponent < 1 || exponent > LargestExponent) {
        return false;
    }
    significand = p.High;
    return RoundBelow(significand, p.Low, exponent);
}

// The sum of two normal numbers of the same sign, sa * 2^ea the larger, d = ea - eb its lead.
// Below 64 places the sum is exact in two words and a carry out of the top is folded in with a
// sticky bit: the halfway test sees the same remainder above, at and below one half. From 64
// places the smaller one lies wholly below the significand and cannot carry; shifted into the low
// word with a sticky bit for what falls off, it compares with one half as it did before (a value
// with a fraction is never exactly a half, and its sticky bit makes it odd, so it lands on the
// same side of the even number one half is).
inline bool AddMagnitudes(int32_t ea, uint64_t sa, int32_t d, uint64_t sb, int32_t& exponent,
                          uint64_t& significand) {
    uint64_t high = sa;
    uint64_t low = 0;
    exponent = ea;
    if (d < 64) {
        // sb << (64 - d), and 0 for d = 0, without a shift by 64.
        const uint64_t alignedLow = (sb << (63 - d)) << 1;
        const uint64_t sum = sa + (sb >> d);
        const auto carry = static_cast<uint64_t>(sum < sa);
        high = (sum >> carry) | (carry << 63);
        low = (alignedLow >> carry) | (alignedLow & carry) | ((sum & carry) << 63);
        exponent += static_cast<int32_t>(carry);
    } else if (d == 64) {
        low = sb;
    } else if (d < 128) {
        low = (sb >> (d - 64)) | ((sb << (128 - d)) != 0 ? 1 : 0);
    } else {
        low = 1;
    }
    significand = high;
    return RoundBelow(significand, low, exponent);
}

// The difference of two normal numbers, sa * 2^ea the larger in magnitude, d = ea - eb its lead.
// Below 64 places it is exact in two words; a lead of 2 or more cancels at most the top bit, and a
// lead of 0 or 1 leaves nothing below the significand once normalised, so no rounding is lost in
// the shift. From 64 places the smaller one lies below the significand, taken with a sticky bit as
// in AddMagnitudes: the borrow takes one from the significand, and when that clears its top bit
// (sa is exactly the integer bit) the sticky bit would move into the rounding place, so that case
// goes to the general routine.
inline bool SubtractMagnitudes(int32_t ea, uint64_t sa, int32_t d, uint64_t sb, int32_t& exponent,
                               uint64_t& significand) {
    uint64_t high = 0;
    uint64_t low = 0;
    if (d < 64) {
        const uint64_t alignedLow = (sb << (63 - d)) << 1;
        low = 0 - alignedLow;
        high = sa - (sb >> d) - (alignedLow != 0 ? 1 : 0);
        if (high == 0) {
            return false;
        }
        // low >> (64 - shift) without a shift by 64: a shift of 0 brings in nothing.
        const int shift = std::countl_zero(high);
        high = (high << shift) | ((low >> 1) >> (63 - shift));
        low <<= shift;
        exponent = ea - shift;
    } else {
        if (sa == IntegerBit) {
            return false;
        }
        uint64_t smaller = 1;
        if (d == 64) {
            smaller = sb;
        } else if (d < 128) {
            smaller = (sb >> (d - 64)) | ((sb << (128 - d)) != 0 ? 1 : 0);
        }
        low = 0 - smaller;
        high = sa - 1;
        exponent = ea;
    }
    if (exponent < 1) {
        return false;
    }
    significand = high;
    return RoundBelow(significand, low, exponent);
}

// A normal double's or single's bits as an extended value, exactly: the exponent biased afresh
// and the implied integer bit written out (the shift puts the format's lowest exponent bit where
// the integer bit goes, and the integer bit overwrites it). A zero keeps its sign.
inline bool WidenDouble(uint64_t bits, uint16_t& signExponent, uint64_t& significand) {
    const auto field = static_cast<int32_t>((bits >> 52) & 0x7FF);
    if (static_cast<uint32_t>(field - 1) >= 0x7FE) {
        if ((bits << 1) != 0) {
            return false;
        }
        signExponent = static_cast<uint16_t>((bits >> 48) & 0x8000);
        significand = 0;
        return true;
    }
    signExponent = static_cast<uint16_t>(((bits >> 48) & 0x8000) | uint64_t(field - 1023 + Bias));
    significand = IntegerBit | (bits << 11);
    return true;
}

inline bool WidenSingle(uint32_t bits, uint16_t& signExponent, uint64_t& significand) {
    const auto field = static_cast<int32_t>((bits >> 23) & 0xFF);
    if (static_cast<uint32_t>(field - 1) >= 0xFE) {
        if ((bits << 1) != 0) {
            return false;
        }
        signExponent = static_cast<uint16_t>((bits >> 16) & 0x8000);
        significand = 0;
        return true;
    }
    signExponent = static_cast<uint16_t>(((bits >> 16) & 0x8000) | uint32_t(field - 127 + Bias));
    significand = IntegerBit | (uint64_t{bits} << 40);
    return true;
}

// The quotient and remainder of (high * 2^64) / divisor, for a divisor with its top bit set and
// high < divisor; defined in soft_extended.cpp.
struct Quotient {
    uint64_t Value;
    uint64_t Remainder;
};
Quotient DivideWide(uint64_t high, uint64_t divisor);

// The quotient of two normal numbers. With both significands normalised the quotient of the
// significands lies in (1/2, 2): when sa >= sb its integer part is 1 and (sa - sb) * 2^64 / sb
// gives the 64 bits after it, the last of which is the rounding bit, the remainder the sticky
// bit; otherwise sa * 2^64 / sb gives the 64 bits of the significand, and the remainder gives the
// rounding bit (2r >= sb) and the sticky bit (2r != sb).
inline bool Divide(int32_t ea, uint64_t sa, int32_t eb, uint64_t sb, int32_t& exponent,
                   uint64_t& significand) {
    const auto first = static_cast<uint64_t>(sa >= sb);
    const Quotient q = DivideWide(sa - (sb & (0 - first)), sb);
    exponent = ea - eb + Bias - 1 + static_cast<int32_t>(first);
    const uint64_t rest = sb - q.Remainder;
    const auto sticky = static_cast<uint64_t>(q.Remainder != 0);
    const uint64_t belowAfterOne = (q.Value << 63) | sticky;
    const uint64_t belowAfterNone =
        q.Remainder >= rest ? Half | static_cast<uint64_t>(q.Remainder != rest) : sticky;
    significand = first != 0 ? IntegerBit | (q.Value >> 1) : q.Value;
    uint64_t below = first != 0 ? belowAfterOne : belowAfterNone;
    if (exponent < 1 || exponent > LargestExponent) {
        return false;
    }
    return RoundBelow(significand, below, exponent);
}

// A normal extended value narrowed to a double: the top 53 bits of the significand, rounded on
// the 11 below, when the value is in the double's normal range. The implied bit kept in the
// fraction field's sum adds one to the exponent field, so a carry out of the significand moves
// into the exponent, and out of the largest exponent into the infinity, as it should. A zero
// keeps its sign.
inline bool NarrowToDouble(uint16_t signExponent, uint64_t significand, uint64_t& bits) {
    const uint64_t sign = static_cast<uint64_t>(signExponent >> 15) << 63;
    const int32_t exponent = (signExponent & 0x7FFF) - Bias;
    if (static_cast<uint32_t>(exponent + 1022) >= 2046 || (significand & IntegerBit) == 0) {
        if ((signExponent & 0x7FFF) != 0 || significand != 0) {
            return false;
        }
        bits = sign;
        return true;
    }
    const uint64_t kept = (significand >> 11) + RoundsUp(significand >> 11, significand << 53);
    bits = sign | ((static_cast<uint64_t>(exponent + 1022) << 52) + kept);
    return true;
}

} // namespace normal

} // namespace x87

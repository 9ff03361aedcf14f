// The x87's turn of a pair of singles by a cosine and a sine, each coordinate stored to a double,
// worked out in doubles where that provably stores the same double, on the emulated extended
// format's machines.
//
// Method. Each coordinate is two products and their sum, each rounded to the 64-bit significand,
// then the sum rounded to a double: rounded twice, so near a midpoint between two doubles it can
// differ from the exact sum rounded once, which is why it cannot simply be computed in doubles.
// Instead the exact sum x is formed in doubles as y + e, y the double nearest to x and e what is
// left: the cosine and the sine are each split into their top 29 bits and the rest, so that each
// part times a single's 24 bits is a double exactly (four products a coordinate), and Knuth's
// two-sum adds two doubles into their rounded sum and its exact error (the tops, the rests, those
// two sums, then the three errors once more onto the result, which adds e's one inexact step).
// The chain's three roundings move x by at most E = 2^-64 (|c a| + |s b| + |x|) (1 + 2^-27); so
// when x lies further than E from both midpoints next to y, the chain's 64-bit value lies between
// them too and rounds to y. A coordinate within E of a midpoint (one in 60 of the frame's), a
// power of two (whose midpoints below and above lie at different distances), a zero (whose sign
// the chain's order decides), one too small or too large for the bound's simple form, an infinity
// or a NaN takes the emulation itself. A quarter turn or none (the table's 0 and 1), or a pair of
// zero coordinates, makes every product and sum exact in doubles, which then give the chain's
// bits, zeros' signs included, as they follow the same rules.
//
// Why the bound is met: the test takes 2^-63 (|c_top a| + |s_top b| + |y|), twice E's leading
// term: the top parts' products are at least the whole products' magnitudes over 1 + 2^-28, |x|
// is within half a unit of |y|, and e's inexact step is off by at most 2^-104 (|c a| + |s b| +
// |y|), so all of it together stays below the test's bound, which the test's own roundings cannot
// cross. A product too small to be a normal double would be off by at most 2^-1075, far below the
// bound for a result of at least 2^-500; one too large makes an infinity or a NaN, which the test
// refuses.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace x87 {

struct RotatedPair {
    double First;
    double Second;
};

namespace rotation {

// The exact chains, out of line, for the operands the double form leaves alone.
[[gnu::noinline]] double DifferenceByEmulation(double c, float a, double s, float b);
[[gnu::noinline]] double SumByEmulation(double s, float a, double c, float b);

inline uint64_t BitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline double DoubleOf(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The top 29 of a double's 53 significant bits, the low 24 cut off: times a single's 24 bits, and
// the rest times them, each product fits a double exactly.
inline double Top(double v) {
    return DoubleOf(BitsOf(v) & ~uint64_t{0xFFFFFF});
}

struct Sum {
    double Value;
    double Error;
};

// a + b exactly: the rounded sum and what the rounding lost (Knuth), for any finite a and b.
inline Sum TwoSum(double a, double b) {
    const double sum = a + b;
    const double bAsAdded = sum - a;
    return {sum, (a - (sum - bAsAdded)) + (b - bAsAdded)};
}

// The x87's double for p + q, where p = pTop + pRest and q = qTop + qRest exactly, when the double
// form decides it; false leaves it to the emulation.
inline bool Decided(double pTop, double pRest, double qTop, double qRest, double& result) {
    const Sum top = TwoSum(pTop, qTop);
    const Sum low = TwoSum(pRest, qRest);
    const Sum rough = TwoSum(top.Value, low.Value);
    // x = rough.Value + rough.Error + top.Error + low.Error exactly; the three errors may add up to
    // more than half a unit of rough.Value, so their sum is added once more to find the nearest.
    const Sum y = TwoSum(rough.Value, (rough.Error + top.Error) + low.Error);
    const uint64_t bits = BitsOf(y.Value);
    const double halfUnit = DoubleOf(bits & 0x7FF0000000000000) * 0x1p-53;
    const double magnitude = std::fabs(y.Value);
    const double bound = (std::fabs(pTop) + std::fabs(qTop) + magnitude) * 0x1p-63;
    result = y.Value;
    return (magnitude >= 0x1p-500) & (magnitude <= 0x1p500) & ((bits & 0x000FFFFFFFFFFFFF) != 0) &
           (std::fabs(y.Error) + bound < halfUnit);
}

} // namespace rotation

// The pair (c * a - s * b, s * a + c * b), each product, the difference and the sum in extended
// precision, each coordinate then stored to a double: the x87's, bit for bit.
inline RotatedPair RotationPair(double c, double s, float a, float b) {
    const double x = a;
    const double y = b;
    // A quarter turn or none, or a pair of zeros: every step exact in doubles.
    const bool finite = (std::fabs(x) <= FLT_MAX) & (std::fabs(y) <= FLT_MAX) &
                        (std::fabs(c) <= DBL_MAX) & (std::fabs(s) <= DBL_MAX);
    const bool exact =
        ((s == 0) & (std::fabs(c) == 1)) | ((c == 0) & (std::fabs(s) == 1)) | ((x == 0) & (y == 0));
    if (exact & finite) {
        return {c * x - s * y, s * x + c * y};
    }
    const double cTop = rotation::Top(c);
    const double cRest = c - cTop;
    const double sTop = rotation::Top(s);
    const double sRest = s - sTop;
    RotatedPair pair{};
    if (!rotation::Decided(cTop * x, cRest * x, -(sTop * y), -(sRest * y), pair.First)) {
        pair.First = rotation::DifferenceByEmulation(c, a, s, b);
    }
    if (!rotation::Decided(sTop * x, sRest * x, cTop * y, cRest * y, pair.Second)) {
        pair.Second = rotation::SumByEmulation(s, a, c, b);
    }
    return pair;
}

} // namespace x87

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

// The bounds take doubles as doubles: each operation rounded once to 53 bits, never carried in a
// wider register, with subnormals kept (WebAssembly always keeps them; the runtime sets 64-bit
// ARM to).
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round each operation to a double");

namespace x87 {

struct RotatedPair {
    double First;
    double Second;
};

namespace rotation {

// The exact chains, out of line, for the operands the double form leaves alone.
[[gnu::noinline]] double DifferenceByEmulation(double c, float a, double s, float b);
[[gnu::noinline]] double SumByEmulation(double s, float a, double c, float b);

// The pair's two coordinates side by side, the first in lane 0: they take the same steps, so on a
// machine with two-lane vectors of doubles (WebAssembly's SIMD, SSE2, NEON) each step is one
// instruction for both; elsewhere the compiler makes two of each.
using Pair = double __attribute__((vector_size(16)));
using PairBits = uint64_t __attribute__((vector_size(16)));

inline Pair Magnitude(Pair v) {
    return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & 0x7FFFFFFFFFFFFFFF);
}

// The top 29 of a double's 53 significant bits, the low 24 cut off: times a single's 24 bits, and
// the rest times them, each product fits a double exactly.
inline Pair Top(Pair v) {
    return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & ~uint64_t{0xFFFFFF});
}

struct Sum {
    Pair Value;
    Pair Error;
};

// a + b exactly: the rounded sum and what the rounding lost (Knuth), for any finite a and b.
inline Sum TwoSum(Pair a, Pair b) {
    const Pair sum = a + b;
    const Pair bAsAdded = sum - a;
    return {sum, (a - (sum - bAsAdded)) + (b - bAsAdded)};
}

// The x87's doubles for p + q in each lane, where p = pTop + pRest and q = qTop + qRest exactly;
// a lane of the result is all ones where the double form decides it, 0 where it leaves it to the
// emulation.
inline PairBits Decided(Pair pTop, Pair pRest, Pair qTop, Pair qRest, Pair& result) {
    const Sum top = TwoSum(pTop, qTop);
    const Sum low = TwoSum(pRest, qRest);
    const Sum rough = TwoSum(top.Value, low.Value);
    // x = rough.Value + rough.Error + top.Error + low.Error exactly; the three errors may add up to
    // more than half a unit of rough.Value, so their sum is added once more to find the nearest.
    const Sum y = TwoSum(rough.Value, (rough.Error + top.Error) + low.Error);
    const auto bits = reinterpret_cast<PairBits>(y.Value);
    const Pair halfUnit = reinterpret_cast<Pair>(bits & 0x7FF0000000000000) * 0x1p-53;
    const Pair magnitude = Magnitude(y.Value);
    const Pair bound = (Magnitude(pTop) + Magnitude(qTop) + magnitude) * 0x1p-63;
    result = y.Value;
    return reinterpret_cast<PairBits>((magnitude >= 0x1p-500) & (magnitude <= 0x1p500) &
                                      ((bits & 0x000FFFFFFFFFFFFF) != 0) &
                                      (Magnitude(y.Error) + bound < halfUnit));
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
    // Lane 0 adds c a and -(s b), lane 1 s a and c b, each product as its top part's and its
    // rest's.
    using rotation::Pair;
    const Pair cs = {c, s};
    const Pair top = rotation::Top(cs);
    const Pair rest = cs - top;
    const Pair topTurned = {-top[1], top[0]};
    const Pair restTurned = {-rest[1], rest[0]};
    Pair result;
    const rotation::PairBits decided =
        rotation::Decided(top * x, rest * x, topTurned * y, restTurned * y, result);
    RotatedPair pair{result[0], result[1]};
    if (decided[0] == 0) {
        pair.First = rotation::DifferenceByEmulation(c, a, s, b);
    }
    if (decided[1] == 0) {
        pair.Second = rotation::SumByEmulation(s, a, c, b);
    }
    return pair;
}

} // namespace x87

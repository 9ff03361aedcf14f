// The x87's chains of operations that end in a store to an integer, worked out in doubles where
// that provably stores the same integer, on the emulated extended format's machines.
//
// Method. A chain of extended operations rounded at the end to a 32-bit integer (FISTP, to nearest
// with ties to even) depends on the intermediate roundings only through the final value's place
// against the nearest half-integer. The same chain worked out in doubles, which the processor (and
// WebAssembly) computes in hardware, differs from the extended one by a bound that each form below
// works out from the operands' sizes; when the double result lies further than that bound from
// every half-integer, both round to the same integer, and the double's own rounding gives it. A
// result within 2^-28 of a half-integer (a tie, or about one random operand in 200 million), an
// operand outside the ranges the bounds were worked out for, an infinity or a NaN, takes the
// emulation itself.
//
// Why the bounds hold: with u = 2^-53 and w = 2^-64, each double operation on exact operands
// gives the exact result times (1 + d) with |d| <= u, and each extended one with |d| <= w (a result
// too small to be normal would only add an error near 2^-1075, far below every bound here). Each
// form's comment adds these up. Only the integer's value is claimed equal, not the rounded
// intermediate values, which the chain does not keep.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

// The bounds take doubles as doubles: each operation rounded once to 53 bits, never carried in a
// wider register, with subnormals kept (WebAssembly always keeps them; the runtime sets 64-bit
// ARM to).
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must round each operation to a double");

namespace x87 {

namespace rounded {

// The exact chains, out of line, for the operands the double forms leave alone.
[[gnu::noinline]] int32_t QuotientPlusByEmulation(double x, double m, double y, double n, double k);
[[gnu::noinline]] int32_t DifferencesByEmulation(double base, double a, double b, double c);

// How far the double result must lie from every half-integer to decide the integer: 2^-28, four
// times each form's bound of at most 2^-30.
constexpr double Margin = 0.5 - 0x1p-28;

// The largest double result the bounds were worked out for.
constexpr double Largest = 0x1p20;

// The integer nearest to v when v lies within Largest and at least 2^-28 from the half-integers,
// else false. That integer is the only one within half a unit of v, whatever the processor's
// rounding mode, so the mode's tie rule never counts; v - nearest is exact at these sizes.
inline bool Decided(double v, int32_t& result) {
    const double nearest = std::nearbyint(v);
    if (!(std::fabs(v) <= Largest) || !(std::fabs(v - nearest) <= Margin)) {
        return false;
    }
    result = static_cast<int32_t>(nearest);
    return true;
}

} // namespace rounded

// RoundToInt32(x * m / (y + n) + k), each operation in extended precision in that order, x, m, y,
// n and k widened from doubles: in doubles when |k| <= 2^10 and |y + n| >= 2^-20.
//
// The bound: with T = x * m / (y + n) exactly, three roundings each make the extended chain's
// quotient T (1 + e) with |e| <= 3.01 w and the double chain's T (1 + d) with |d| <= 3.01 u. When
// the double result r has |r| <= 2^20, |T| <= 2^21, and after the last sum, rounded once in each,
// the two differ by at most 2^21 * 3.01 (u + w) + 2^20 * 1.02 (u + w) < 0.9 * 2^-30.
// |y + n| >= 2^-20 keeps out a quotient whose tiny denominator would scale up a subnormal's error.
inline int32_t RoundedQuotientPlus(double x, double m, double y, double n, double k) {
    const double d = y + n;
    const double r = x * m / d + k;
    int32_t result = 0;
    if ((std::fabs(d) >= 0x1p-20) & (std::fabs(k) <= 0x1p10) && rounded::Decided(r, result)) {
        return result;
    }
    return rounded::QuotientPlusByEmulation(x, m, y, n, k);
}

// RoundToInt32(((base - a) - b) - c), each difference in extended precision, the operands
// widened from doubles: in doubles when |base|, |a|, |b| and |c| are each at most 2^18.
//
// The bound: every partial result is at most M = 2^20 in magnitude, so each rounding of either
// chain moves it by at most M u, and the errors carried into the next difference add: the two
// chains' results differ by at most 3 M (u + w) (1.01), below 2^-30.
inline int32_t RoundedDifferences(double base, double a, double b, double c) {
    const double s = ((base - a) - b) - c;
    int32_t result = 0;
    constexpr double Operand = 0x1p18;
    const bool small = (std::fabs(base) <= Operand) & (std::fabs(a) <= Operand) &
                       (std::fabs(b) <= Operand) & (std::fabs(c) <= Operand);
    if (small && rounded::Decided(s, result)) {
        return result;
    }
    return rounded::DifferencesByEmulation(base, a, b, c);
}

} // namespace x87

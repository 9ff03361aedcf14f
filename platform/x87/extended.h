// The x87's 80-bit extended format, in which the system does all of its floating-point arithmetic.
#pragma once

#include "platform/x87/soft_extended.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace x87 {

// Where the compiler's long double is the x87's extended format (GCC and Clang on x86-64), the
// system computes with it directly, on the FPU. Elsewhere (WebAssembly, say, whose long double is
// IEEE binary128 in software) it computes with the emulation, which gives the same bits; a
// binary128 result rounded once more to 64 bits would not, since rounding twice goes wrong near
// a midpoint. KALIDROME_SOFT_EXTENDED makes a native build use the emulation too, so that the
// whole system can be checked with it against the golden frames.
#if LDBL_MANT_DIG == 64 && !defined(KALIDROME_SOFT_EXTENDED)
using Extended = long double;
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended format");
#else
using Extended = SoftExtended;
#endif

constexpr bool ExtendedIsNative = std::is_same_v<Extended, long double>;

inline bool IsInfinite(long double x) {
    return std::isinf(x);
}
inline bool IsInfinite(SoftExtended x) {
    return x.IsInfinite();
}

inline long double Sqrt(long double x) {
    return std::sqrt(x);
}

} // namespace x87

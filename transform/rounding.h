// The x87's conversion of an extended-precision value to a 32-bit integer.
#pragma once

#include "transform/extended.h"

#include <cstdint>

namespace transform {

// The value the x87 stores for a conversion that has no 32-bit answer: NaN, an infinity, or a
// rounded value outside -2147483648..2147483647 (the "integer indefinite").
constexpr int32_t IntegerIndefinite = INT32_MIN;

// Rounds to the nearest integer, a value exactly halfway going to the even one (160.5 gives 160,
// 161.5 gives 162, -2.5 gives -2), as the x87 does in its round-to-nearest mode. A value with no
// 32-bit answer gives IntegerIndefinite, never undefined behaviour; a narrower destination keeps
// the low bits of the result.
int32_t RoundToInt32(long double value);
// The emulated extended format has the same conversion, declared beside the format itself:
// RoundToInt32(SoftExtended).

} // namespace transform

// The x87's conversion of an extended-precision value to a 32-bit integer.
#pragma once

#include "platform/x87/extended.h"

#include <cstdint>

namespace x87 {

// The value the x87 stores for a conversion that has no 32-bit answer: NaN, an infinity, or a
// rounded value outside -2147483648..2147483647 (the "integer indefinite").
constexpr int32_t IntegerIndefinite = INT32_MIN;

// Rounds to the nearest integer, a value exactly halfway going to the even one (160.5 gives 160,
// 161.5 gives 162, -2.5 gives -2), as the x87 does in its round-to-nearest mode. A value with no
// 32-bit answer gives IntegerIndefinite, never undefined behaviour; a narrower destination keeps
// the low bits of the result. Built from the standard library's rounding, for every processor:
// the reference RoundToInt32 is checked and measured against.
int32_t RoundToInt32Reference(long double value);

// The same conversion. On x86 it is the x87's own store-integer instruction, which in the
// round-to-nearest mode the runtime keeps for the whole run rounds ties to even and stores the
// integer indefinite for NaN, an infinity or a value out of range (the invalid-operation
// exception is masked), so it gives RoundToInt32Reference's result without a library call. Other
// processors take RoundToInt32Reference itself.
inline int32_t RoundToInt32(long double value) {
#if defined(__x86_64__) || defined(__i386__)
    int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
#else
    return RoundToInt32Reference(value);
#endif
}

// The emulated extended format has the same conversion, declared beside the format itself:
// RoundToInt32(SoftExtended). It has one form only, which is then its own reference.
inline int32_t RoundToInt32Reference(SoftExtended value) {
    return RoundToInt32(value);
}

} // namespace x87

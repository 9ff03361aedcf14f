// The syntax and the values of the number tokens of the mesh file.
#pragma once

#include "platform/x87/extended.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app {

// A token is a run of non-blank bytes; a longer run is cut after this many and the rest is the
// next token.
constexpr size_t MaxTokenLength = 255;

// The four blanks; every other byte, form feed, NUL and Ctrl-Z included, belongs to a token.
constexpr bool IsBlank(uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// An integer token is an optional sign, then decimal digits, "$" and hexadecimal digits, or "%"
// and base-2 digits, and nothing else. A decimal value must lie in -2147483648..2147483647; a "$"
// or "%" token may have any number of leading zeros and up to 8 or 32 significant digits, which
// form a 32-bit pattern read as two's complement ($FFFFFFFF is -1), and a "-" negates that
// pattern modulo 2^32. Returns false, leaving value alone, when the token is malformed.
bool ConvertInteger(std::string_view token, int32_t& value);

// A real token is an optional sign, digits with at most one point and at least one digit, then
// optionally "E" or "e", an optional sign and one or more digits, and nothing else. The value is
// formed in extended precision as the digits are read: m = m * 10 + digit over all digits, then
// divided by ten to the number of fraction digits, then multiplied (or for a negative exponent
// divided) by ten to the exponent, each power made by repeated multiplication by ten, and finally
// the sign applied. Returns false, leaving value alone, when the token is malformed.
bool ConvertReal(std::string_view token, x87::Extended& value);

} // namespace app

// Writing a value from outside the program into a message, so nothing in it reaches the terminal
// as a control.
#include "platform/pc/quoted_text.h"

namespace platform {

namespace {

// Every byte that is not printable ASCII (a control character, an escape sequence, a byte of
// another encoding) and the backslash itself are written as escapes, so what reaches the user's
// terminal is exactly what was given and nothing that terminal would act on. Between quotes the
// quote is escaped too, so the value's end is never in doubt.
std::string Escaped(std::string_view value, bool quoted) {
    constexpr char HexDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c == '\'' && quoted) || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += HexDigits[byte >> 4];
            text += HexDigits[byte & 0xF];
        }
    }
    return text;
}

} // namespace

std::string QuotedForMessage(std::string_view value) {
    std::string quoted = "'";
    quoted += Escaped(value, true);
    quoted += '\'';
    return quoted;
}

std::string EscapedForMessage(std::string_view value) {
    return Escaped(value, false);
}

} // namespace platform

// Writing a value from outside the program into a message, so nothing in it reaches the terminal
// as a control.
#include "platform/pc/quoted_text.h"

namespace platform {

// Every byte that is not printable ASCII (a control character, an escape sequence, a byte of
// another encoding) and the quote and the backslash themselves are written as escapes, so what
// reaches the user's terminal is exactly what was given and nothing that terminal would act on.
std::string QuotedForMessage(std::string_view value) {
    constexpr char HexDigits[] = "0123456789abcdef";
    std::string quoted = "'";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            quoted += c;
        } else {
            quoted += "\\x";
            quoted += HexDigits[byte >> 4];
            quoted += HexDigits[byte & 0xF];
        }
    }
    return quoted + "'";
}

} // namespace platform

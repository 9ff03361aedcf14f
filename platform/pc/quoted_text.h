// A value from outside the program (a word of its command line, an environment variable) written
// into a message for the user's terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value between single quotes, for a message: control characters, every other byte outside
// printable ASCII, the quote and the backslash written as escapes (\x1b, \').
std::string QuotedForMessage(std::string_view value);

} // namespace platform

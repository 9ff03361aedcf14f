// A value from outside the program (a word of its command line, an environment variable) written
// into a message for the user's terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value between single quotes, for a message: control characters, every other byte outside
// printable ASCII, the quote and the backslash written as escapes (\x1b, \').
std::string QuotedForMessage(std::string_view value);

// The same escapes but for the quote, without quotes around, for a name that a message shows bare
// ("cannot write run.gif: ..."): a plain name reads as it was given, and no byte of it acts on
// the terminal.
std::string EscapedForMessage(std::string_view value);

} // namespace platform

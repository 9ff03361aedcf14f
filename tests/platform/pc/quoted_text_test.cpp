// Values from outside written into messages: nothing but printable ASCII reaches the terminal.
#include "platform/pc/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks both message forms of raw strings against exact results: bytes outside printable ASCII
// become \x and two lowercase hex digits and a backslash is doubled in both, while an apostrophe
// is escaped only in the quoted form.
TEST(QuotedText, EscapesEveryByteATerminalWouldActOn) {
    struct Case {
        // A std::string can carry the zero byte of the "nul\0x" case.
        std::string Value;
        const char* Quoted;
        const char* Bare;
    };
    const Case cases[] = {
        {"run.gif", "'run.gif'", "run.gif"},
        {"", "''", ""},
        {"a\nb.gif", "'a\\x0ab.gif'", "a\\x0ab.gif"},
        {"\x1b[31mred", "'\\x1b[31mred'", "\\x1b[31mred"},
        {"don't", "'don\\'t'", "don't"},
        {"back\\slash", "'back\\\\slash'", "back\\\\slash"},
        {std::string("nul\0x", 5), "'nul\\x00x'", "nul\\x00x"},
        {"caf\xc3\xa9\x7f", "'caf\\xc3\\xa9\\x7f'", "caf\\xc3\\xa9\\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Quoted);
        EXPECT_EQ(platform::QuotedForMessage(c.Value), c.Quoted);
        EXPECT_EQ(platform::EscapedForMessage(c.Value), c.Bare);
    }
}

} // namespace

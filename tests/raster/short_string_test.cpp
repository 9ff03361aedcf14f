// The short string: at most 255 characters, with an explicit length.
#include "raster/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using raster::ShortString;

TEST(ShortString, KeepsTheFirst255CharactersOfWhateverIsPutIn) {
    std::string text;
    // The letters repeat every 26 characters, so a string that starts late or loses a character no
    // longer matches the prefix it is compared with.
    for (int k = 0; k < 300; ++k) {
        text += static_cast<char>('a' + k % 26);
    }
    struct Case {
        size_t given;
        int kept;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {300, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given << " characters");
        const ShortString made(std::string_view(text).substr(0, c.given));
        EXPECT_EQ(made.Length(), c.kept);
        EXPECT_EQ(made.View(), std::string_view(text).substr(0, static_cast<size_t>(c.kept)));

        // Appending one character at a time must end in the same string as the constructor. With
        // 300 given, the last 45 calls meet a full string.
        ShortString appended;
        for (size_t k = 0; k < c.given; ++k) {
            appended.Append(text[k]);
        }
        EXPECT_TRUE(appended == made);
    }
}

TEST(ShortString, AppendingToAFullStringChangesNothing) {
    ShortString s(std::string(250, 'x'));
    // 250 + 8 would be 258, so the text is cut rather than refused: its first five characters fill
    // positions 250..254.
    s.Append("abcdefgh");
    EXPECT_EQ(s.Length(), 255);
    EXPECT_EQ(s.View().substr(250), "abcde");
    s.Append('!');
    EXPECT_EQ(s.View().substr(250), "abcde");
}

TEST(ShortString, CountsCharacterZeroAndHighCodesLikeAnyOther) {
    using namespace std::string_literals;
    // The s suffix keeps all three characters; a plain literal converted to a string would end at
    // the zero.
    const ShortString s("A\0\xFF"s);
    ASSERT_EQ(s.Length(), 3);
    EXPECT_EQ(s.At(0), 'A');
    EXPECT_EQ(s.At(1), 0);
    EXPECT_EQ(s.At(2), 255);
}

} // namespace

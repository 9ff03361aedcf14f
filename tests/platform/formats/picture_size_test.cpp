// The picture layouts a user names by size.
#include "platform/formats/picture_size.h"

#include <gtest/gtest.h>

namespace {

TEST(PictureSizeTest, NamesTheTwoLayoutsAndNothingElse) {
    EXPECT_EQ(platform::PictureSizeNamed("320x200"), platform::PixelAspect::Vga);
    EXPECT_EQ(platform::PictureSizeNamed("1600x1200"), platform::PixelAspect::Blocks);
    // Each name is close to a valid one or incomplete: a capital X, a trailing blank, a leading
    // zero, one number alone. The match is therefore exact, with no number parsing.
    for (const char* name : {"", "320X200", "1600x1200 ", "640x400", "1600", "x", "0320x200"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::PictureSizeNamed(name), std::nullopt);
    }
    // Blocks are 5 across and 6 down: 320 * 5 = 1600 and 200 * 6 = 1200.
    EXPECT_EQ(platform::FileWidth(320, platform::PixelAspect::Blocks), 1600);
    EXPECT_EQ(platform::FileHeight(200, platform::PixelAspect::Blocks), 1200);
    EXPECT_EQ(platform::FileWidth(320, platform::PixelAspect::Vga), 320);
    EXPECT_EQ(platform::FileHeight(200, platform::PixelAspect::Square), 200);
}

} // namespace

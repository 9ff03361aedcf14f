// The screen's terms shared by every room: the DAC's six bits widened to eight.
#include "platform/pc/screen.h"

#include <gtest/gtest.h>

namespace {

// The widened value is v * 4 with the top two bits again below, so 0 stays black, 63 reaches full
// intensity, and every value keeps its place.
TEST(ExpandDacValue, RepeatsTheTopBits) {
    EXPECT_EQ(platform::ExpandDacValue(0), 0);
    EXPECT_EQ(platform::ExpandDacValue(1), 4);
    EXPECT_EQ(platform::ExpandDacValue(42), 170);
    EXPECT_EQ(platform::ExpandDacValue(63), 255);
    for (int v = 0; v < 64; ++v) {
        SCOPED_TRACE(v);
        const int wide = platform::ExpandDacValue(static_cast<uint8_t>(v));
        EXPECT_EQ(wide >> 2, v);
        EXPECT_EQ(wide & 3, v >> 4);
    }
}

} // namespace

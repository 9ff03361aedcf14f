// The progress line's text: the longest form that fits the terminal's width without wrapping.
#include "platform/recorder/progress_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each width is taken from a form's own length, so the cases sit on the exact limits. The short1
// text is 38 characters long: 41 columns still show it, and 40 fall back to short2.
TEST(ProgressText, TakesTheLongestFormThatLeavesThreeColumnsFree) {
    struct Case {
        int Columns;
        std::string Text;
    };
    // The rate of 456.6 shows as 457 and the 218815.4 seconds left as 218815, so both are rounded
    // to whole numbers.
    const std::string full = "kalidrome-record: frame 1234 of 100000000, 457 fps, 218815 s left";
    const std::string unnamed = "frame 1234 of 100000000, 457 fps, 218815 s left";
    const std::string short1 = "1234/100000000, 457 fps, 218815 s left";
    const std::string short2 = "1234/100000000, 218815 s left";
    const std::string least = "1234/100000000";
    const std::vector<Case> cases = {
        {200, full},
        {static_cast<int>(full.size()) + 3, full},
        {static_cast<int>(full.size()) + 2, unnamed},
        {55, unnamed},
        {static_cast<int>(unnamed.size()) + 2, short1},
        {41, short1},
        {static_cast<int>(short1.size()) + 2, short2},
        {32, short2},
        {static_cast<int>(short2.size()) + 2, least},
        {20, least},
        {static_cast<int>(least.size()) + 3, least},
        {static_cast<int>(least.size()) + 2, ""},
        {1, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Columns);
        EXPECT_EQ(platform::ProgressText(1234, 100000000, 456.6, 218815.4, c.Columns), c.Text);
    }
}

// Whatever the numbers, the text leaves three columns free, and a wider terminal never gets less
// of it.
TEST(ProgressText, NeverFillsTheWidthAndGrowsWithIt) {
    struct Numbers {
        uint64_t Done;
        uint64_t Total;
        double Rate;
        double Left;
    };
    // The last set has the longest numbers: written out as in the test above, its full text takes
    // 104 characters, which still fits the 200 columns tried below.
    const std::vector<Numbers> numbers = {
        {1, 2, 1, 1},
        {70, 100, 70, 0.4},
        {999999, 100000000, 12345.6, 8019.9},
        {UINT64_MAX - 1, UINT64_MAX, 1e6, 1.8e13},
    };
    for (const Numbers& n : numbers) {
        SCOPED_TRACE(n.Total);
        // Starts again at zero for each set of numbers, since lengths compare only within one set.
        size_t before = 0;
        for (int columns = 0; columns <= 200; ++columns) {
            SCOPED_TRACE(columns);
            const std::string text =
                platform::ProgressText(n.Done, n.Total, n.Rate, n.Left, columns);
            // The empty text has to be let through by itself: at 0 to 2 columns even no text could
            // not leave three free.
            EXPECT_TRUE(text.empty() || static_cast<int>(text.size()) + 3 <= columns);
            EXPECT_GE(text.size(), before);
            before = text.size();
        }
        EXPECT_TRUE(
            platform::ProgressText(n.Done, n.Total, n.Rate, n.Left, 200).starts_with("kalidrome"));
    }
}

} // namespace

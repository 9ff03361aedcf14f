// The frame-rate readout: elapsed whole seconds on a clock the test sets, the rounded rate and the
// text drawn at the bottom right.
#include "app/frame_rate.h"
#include "app/overlay.h"
#include "raster/display.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/glyph_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using raster::BackBuffer;

struct Reading {
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
    uint8_t Hundredths;
};

// Starts the overlay at start, runs the given number of frames through AdvanceOverlay, then
// draws the readout once for each reading (the clock's earlier readings in the run, as the frames
// before would have made them) and returns the picture of the last.
support::Picture DrawReadout(Reading start, uint64_t frames, const std::vector<Reading>& readings) {
    support::FakeFrontend& clock = support::InstallFakeFrontend();
    // The clock must be set before StartOverlay, because the elapsed seconds are counted from the
    // time found there.
    clock.SetTime(start.Hour, start.Minute, start.Second, start.Hundredths);
    app::StartOverlay();
    for (uint64_t n = 0; n < frames; ++n) {
        // All frames are counted before the first reading, so each reading divides the same number
        // of frames.
        app::AdvanceOverlay();
    }
    for (const Reading& r : readings) {
        clock.SetTime(r.Hour, r.Minute, r.Second, r.Hundredths);
        // Clearing before each readout leaves only the last one in the returned picture.
        raster::ClearBuffer();
        app::DrawFrameRate();
    }
    return BackBuffer;
}

TEST(DrawFrameRate, DrawsTheAverageRateSinceTheStart) {
    struct Case {
        const char* name;
        Reading start;
        uint64_t frames;
        std::vector<Reading> readings;
        const char* text;
    };
    // With 0 s elapsed the rate is 0 whatever the frame count. From 12:00:00.99 to 12:00:01.00
    // counts as a whole second, because hundredths are left out. A reading earlier in the day than
    // the one before it means a midnight has passed, while an equal one does not. The three
    // midnights give 3 * 86,400 + 1 = 259,201 s for 259,207 frames, so 1 fps; with one midnight
    // missed it would be 172,801 s, about 1.50003, and round to 2.
    const Case cases[] = {
        {"no whole second yet", {12, 0, 0, 0}, 0, {{12, 0, 0, 0}}, "0 fps"},
        {"frames but still Elapsed 0", {12, 0, 0, 5}, 37, {{12, 0, 0, 99}}, "0 fps"},
        {"5 frames in 2 s is 2.5, to the even 2", {12, 0, 0, 0}, 5, {{12, 0, 2, 0}}, "2 fps"},
        {"7 frames in 2 s is 3.5, to the even 4", {12, 0, 0, 0}, 7, {{12, 0, 2, 0}}, "4 fps"},
        {"200 frames in 3 s is 66.67", {12, 0, 0, 0}, 200, {{12, 0, 3, 0}}, "67 fps"},
        {"100 frames in 3 s is 33.33", {12, 0, 0, 0}, 100, {{12, 0, 3, 0}}, "33 fps"},
        {"1 frame in 3 s is 0.33", {12, 0, 0, 0}, 1, {{12, 0, 3, 0}}, "0 fps"},
        {"9000 frames in 10 s", {12, 0, 0, 0}, 9000, {{12, 0, 10, 0}}, "900 fps"},
        {"only whole seconds count", {12, 0, 0, 99}, 3, {{12, 0, 1, 0}}, "3 fps"},
        {"borrow into minutes and hours", {10, 59, 59, 0}, 70, {{11, 0, 0, 0}}, "70 fps"},
        {"borrow across fields, 160 s", {9, 58, 30, 0}, 800, {{10, 1, 10, 0}}, "5 fps"},
        {"across midnight", {23, 59, 59, 0}, 100, {{0, 0, 1, 0}}, "50 fps"},
        {"across midnight, seen before and after",
         {23, 59, 58, 0},
         4,
         {{23, 59, 59, 50}, {0, 0, 0, 10}, {0, 0, 2, 0}},
         "1 fps"},
        {"the same second read again is no new day",
         {12, 0, 0, 0},
         60,
         {{12, 0, 30, 0}, {12, 0, 30, 0}, {12, 0, 30, 0}},
         "2 fps"},
        {"three midnights",
         {6, 0, 0, 0},
         3 * 86'400 + 7,
         {{23, 0, 0, 0},
          {1, 0, 0, 0},
          {23, 0, 0, 0},
          {1, 0, 0, 0},
          {23, 0, 0, 0},
          {1, 0, 0, 0},
          {6, 0, 1, 0}},
         "1 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const support::Picture drawn = DrawReadout(c.start, c.frames, c.readings);
        // The whole picture is compared, so a stray pixel anywhere fails the case as well as a
        // wrong digit.
        support::Picture expected{};
        support::PaintCells(expected, 255, 182, c.text, app::RateColour);
        EXPECT_TRUE(drawn == expected) << "expected " << c.text;
    }
}

TEST(ElapsedSeconds, CountsWholeSecondsWithSignedFieldsAndWholeDays) {
    struct Case {
        app::ClockTime start;
        app::ClockTime now;
        uint32_t days;
        int64_t elapsed;
    };
    // Field differences may be negative and still add up: 9:58:30 to 10:01:10 is 3600 - 57 * 60 -
    // 20 = 160. The caller supplies the midnights as days: 23:59:59 to 0:00:00 is -86,399 + 86,400
    // = 1, and equal times give 0 or 86,400 depending on days alone.
    const Case cases[] = {
        {{12, 0, 0}, {12, 0, 0}, 0, 0},           {{10, 59, 59}, {11, 0, 0}, 0, 1},
        {{9, 58, 30}, {10, 1, 10}, 0, 160},       {{0, 0, 0}, {23, 59, 59}, 0, 86'399},
        {{23, 59, 59}, {0, 0, 0}, 1, 1},          {{12, 0, 0}, {12, 0, 0}, 1, 86'400},
        {{12, 0, 0}, {11, 0, 0}, 100, 8'636'400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << c.elapsed);
        EXPECT_EQ(app::ElapsedSeconds(c.start, c.now, c.days), c.elapsed);
    }
}

// The quotient is formed in extended precision from exact counts. The last cases need all 64 bits
// of the significand: 2^53 + 2^22 + 1 frames in 2^23 s is 2^30 + 0.5 + 2^-23, which a double
// would see as the tie 2^30 + 0.5 and send to the even 2^30.
TEST(FrameRate, RoundsTheExactQuotientToNearestTiesToEven) {
    struct Case {
        uint64_t frames;
        int64_t elapsed;
        int32_t rate;
    };
    // No elapsed time gives 0 instead of a division by zero. 2^31 - 1 frames in 1 s is the largest
    // rate an int32_t holds. The last two cases are true ties on either side of an odd number:
    // 2^30 + 0.5 goes down to 2^30, and 2^30 + 1.5 goes up to 2^30 + 2.
    const Case cases[] = {
        {0, 0, 0},
        {12345, 0, 0},
        {5, 2, 2},
        {7, 2, 4},
        {1, 2, 0},
        {3, 2, 2},
        {200, 3, 67},
        {2, 3, 1},
        {1, 3, 0},
        {(uint64_t{1} << 31) - 1, 1, 2'147'483'647},
        {(uint64_t{1} << 53) + (uint64_t{1} << 22) + 1, int64_t{1} << 23, (1 << 30) + 1},
        {(uint64_t{1} << 53) + (uint64_t{1} << 22), int64_t{1} << 23, 1 << 30},
        {(uint64_t{1} << 53) + 3 * (uint64_t{1} << 22), int64_t{1} << 23, (1 << 30) + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames in " << c.elapsed << " s");
        EXPECT_EQ(app::FrameRate(c.frames, c.elapsed), c.rate);
    }
}

TEST(FrameRateText, IsTheFigureWithoutLeadingZerosAndThenFps) {
    struct Case {
        int32_t rate;
        const char* text;
    };
    // 10 and 1000 show that zeros after the first digit are kept. INT32_MIN has a magnitude that
    // does not fit an int32_t, so the digits cannot be had by simply negating the rate; its text
    // is also the longest possible, 15 characters.
    const Case cases[] = {
        {0, "0 fps"},
        {7, "7 fps"},
        {10, "10 fps"},
        {67, "67 fps"},
        {1000, "1000 fps"},
        {2'147'483'647, "2147483647 fps"},
        {INT32_MIN, "-2147483648 fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::FrameRateText(c.rate).View(), c.text);
    }
}

} // namespace

// Starting and advancing the overlay's state.
#include "app/overlay.h"
#include "tests/support/fake_frontend.h"

#include <gtest/gtest.h>

namespace {

TEST(StartOverlay, SetsTheStartValuesAndReadsTheClockLast) {
    support::FakeFrontend& clock = support::InstallFakeFrontend();
    clock.SetTime(7, 8, 9, 10);
    // The overlay's state is global, so the test first dirties it: 9, 99 and 3 differ from both
    // start values, 2 and 0, and a field that StartOverlay skipped would fail below.
    app::CaptionTicker = {9, 99, 3, raster::ShortString("leftover")};
    app::FrameRateReadout.FrameCounter = 1234;
    app::StartOverlay();
    EXPECT_EQ(app::CaptionTicker.ShownChars, 2);
    EXPECT_EQ(app::CaptionTicker.Tick, 0);
    EXPECT_EQ(app::CaptionTicker.CaptionIndex, 0);
    EXPECT_EQ(app::CaptionTicker.ShownText.Length(), 0);
    EXPECT_EQ(app::FrameRateReadout.FrameCounter, 0U);
    EXPECT_EQ(app::FrameRateReadout.StartTime.Hour, 7);
    EXPECT_EQ(app::FrameRateReadout.StartTime.Minute, 8);
    EXPECT_EQ(app::FrameRateReadout.StartTime.Second, 9);
    // A single reading means hour, minute and second belong to the same moment.
    EXPECT_EQ(clock.Readings(), 1);
}

TEST(AdvanceOverlay, CountsAFrameAndATick) {
    support::InstallFakeFrontend();
    // Clears the counts an earlier test left in the globals, so three advances must give exactly
    // 3.
    app::StartOverlay();
    for (int n = 0; n < 3; ++n) {
        app::AdvanceOverlay();
    }
    EXPECT_EQ(app::FrameRateReadout.FrameCounter, 3U);
    EXPECT_EQ(app::CaptionTicker.Tick, 3);
}

// A run at thousands of frames a second passes 2^32 frames in a couple of weeks; the count must
// not wrap.
TEST(AdvanceOverlay, FrameCounterGoesPast32Bits) {
    support::InstallFakeFrontend();
    app::StartOverlay();
    // Set after StartOverlay, which would zero it. One more frame carries into bit 32, where a
    // 32-bit counter would return to 0.
    app::FrameRateReadout.FrameCounter = 0xFFFF'FFFFULL;
    app::AdvanceOverlay();
    EXPECT_EQ(app::FrameRateReadout.FrameCounter, 0x1'0000'0000ULL);
}

} // namespace

// The self-typing caption, run frame by frame through the real ticker.
#include "app/caption.h"
#include "app/overlay.h"
#include "raster/display.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/glyph_reference.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using raster::BackBuffer;

// Runs the overlay's part of frames 0 .. last as the driver does, keeping the caption each frame
// drew and, for the frames asked for, the picture right after the caption was drawn.
struct CaptionRun {
    std::vector<std::string> Shown;
    std::map<int, support::Picture> Pictures;
};

CaptionRun RunCaption(int last, const std::vector<int>& pictured = {}) {
    support::InstallFakeFrontend();
    app::StartOverlay();
    CaptionRun run;
    for (int frame = 0; frame <= last; ++frame) {
        raster::ClearBuffer();
        app::DrawCaption();
        run.Shown.emplace_back(app::CaptionTicker.ShownText.View());
        for (const int p : pictured) {
            if (p == frame) {
                run.Pictures[frame] = BackBuffer;
            }
        }
        app::AdvanceOverlay();
    }
    return run;
}

TEST(DrawCaption, ShowsItsTextAtEveryBoundaryFrame) {
    struct Case {
        int frame;
        const char* shown;
    };
    const Case cases[] = {
        {0, "K_"},
        {30, "K_"},
        {31, "Ka_"},
        {45, "Ka_"},
        {46, "Kal_"},
        {135, "Kalidrom_"},
        {136, "Kalidrome_"},
        {300, "Kalidrome_"},
        {301, "F_"},
        {331, "F_"},
        {332, "Fl_"},
        {481, "Flat shadin_"},
        {482, "Flat shading_"},
        {691, "Flat shading_"},
        {692, "V_"},
        {722, "V_"},
        {723, "Vi_"},
        {1037, "Visit: demo.example.or_"},
        {1038, "Visit: demo.example.org_"},
        {1412, "Visit: demo.example.org_"},
        {1413, "A_"},
        {1803, "Author: zt48_"},
        {1804, "K_"},
        {1834, "K_"},
        {1835, "Ka_"},
        {2105, "F_"},
    };
    const CaptionRun run = RunCaption(2105);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        EXPECT_EQ(run.Shown[static_cast<size_t>(c.frame)], c.shown);
    }
}

// Every caption of L characters shows one character for 31 frames, then one more every 15
// frames, then the whole caption for 15L + 30 frames: 30L + 31 frames in all, over and over.
TEST(DrawCaption, EveryCaptionFollowsItsTimetableThroughTwoCycles) {
    std::vector<std::string> expected;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (const std::string_view caption : app::CaptionTexts) {
            const int length = static_cast<int>(caption.size());
            for (int j = 0; j < 30 * length + 31; ++j) {
                const int shown = j <= 30 ? 1 : (j <= 15 * length ? (j - 1) / 15 : length);
                expected.push_back(std::string(caption.substr(0, static_cast<size_t>(shown))) +
                                   "_");
            }
        }
    }
    ASSERT_EQ(expected.size(), 2U * (301 + 391 + 721 + 391));
    const CaptionRun run = RunCaption(static_cast<int>(expected.size()) - 1);
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        ASSERT_EQ(run.Shown[frame], expected[frame]) << "frame " << frame;
    }
}

// The caption is drawn in colour 70 with its first cell at (1, 1), over whatever is there.
TEST(DrawCaption, DrawsItsCellsAtTheTopLeftInColour70) {
    struct Case {
        int frame;
        const char* cells;
    };
    const Case cases[] = {
        {0, "K_"}, {31, "Ka_"}, {300, "Kalidrome_"}, {1412, "Visit: demo.example.org_"}};
    const CaptionRun run = RunCaption(1412, {0, 31, 300, 1412});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        support::Picture expected{};
        support::PaintCells(expected, 1, 1, c.cells, app::CaptionColour);
        EXPECT_TRUE(run.Pictures.at(c.frame) == expected);
    }
}

TEST(CaptionTexts, AreTheFourCaptionsWithTheMakersAddress) {
    EXPECT_EQ(app::CaptionTexts[0], "Kalidrome");
    EXPECT_EQ(app::CaptionTexts[1], "Flat shading");
    EXPECT_EQ(app::CaptionTexts[2], "Visit: demo.example.org");
    EXPECT_EQ(app::CaptionTexts[3], "Author: zt48");
    EXPECT_EQ(app::MakerAddress.size(), 16U);
}

} // namespace

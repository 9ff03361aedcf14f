// The caption and the frame-rate readout as the recorder captures them from the running demo.
#include "tests/support/glyph_reference.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr uint8_t CaptionColour = 70;
constexpr uint8_t RateColour = 60;

// The mesh the demo ships with, from the root of the source tree.
std::string ShippedMesh() {
    return support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
}

// The recorder's run of frames 0 .. frames - 1 in a scratch directory with the given mesh,
// keeping frames first .. frames - 1 as PNGs.
class RecordedRun {
public:
    RecordedRun(const std::string& mesh, int frames, int first) {
        scratch_.WriteFile("kalidrome.vrx", mesh);
        const std::string recorder = KALIDROME_BIN_DIR "/kalidrome-record";
        support::ProcessOptions options;
        options.Argv = {
            recorder, "--frames", std::to_string(frames), "--first", std::to_string(first),
            "--png",  "frames"};
        options.WorkingDirectory = scratch_.Path();
        result_ = support::RunProcess(options);
    }

    const support::ProcessResult& Result() const {
        return result_;
    }

    support::IndexedPng Frame(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frames/frame-%05d.png", n);
        support::IndexedPng image;
        std::string error;
        EXPECT_TRUE(support::ReadIndexedPng(scratch_.PathOf(name), image, &error)) << error;
        return image;
    }

private:
    support::ScratchDir scratch_;
    support::ProcessResult result_;
};

// Compares the pixels of one colour within a box of the frame with the ink of the given cells
// drawn from (x, y): colour c must be exactly where the glyphs have ink.
void ExpectTextInBox(const support::IndexedPng& frame, int x, int y, const std::string& cells,
                     uint8_t c, int left, int top, int right, int bottom) {
    ASSERT_EQ(frame.Width, 320);
    ASSERT_EQ(frame.Height, 200);
    support::Picture expected{};
    support::PaintCells(expected, x, y, cells, c);
    int wrong = 0;
    for (int py = top; py <= bottom; ++py) {
        for (int px = left; px <= right; ++px) {
            const bool want = expected[static_cast<size_t>(py * 320 + px)] == c;
            const bool got = frame.At(px, py) == c;
            if (want != got && ++wrong <= 5) {
                ADD_FAILURE() << "(" << px << ", " << py << "): colour " << int{frame.At(px, py)}
                              << (want ? ", expected ink" : ", expected no ink");
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "'" << cells << "' at (" << x << ", " << y << ")";
}

TEST(OverlayRecord, CaptionStartsWithTwoCellsAndGainsTheThirdAtFrame31) {
    const std::string mesh = ShippedMesh();
    ASSERT_FALSE(mesh.empty()) << "the shipped kalidrome.vrx is missing";
    const RecordedRun run(mesh, 32, 0);
    ASSERT_EQ(run.Result().ExitStatus, 0) << run.Result().Stderr << run.Result().Stdout;
    struct Case {
        int frame;
        const char* cells;
    };
    const Case cases[] = {{0, "K_"}, {30, "K_"}, {31, "Ka_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        const support::IndexedPng frame = run.Frame(c.frame);
        // The caption's row of cells up to well past its end, and the margin around it.
        ExpectTextInBox(frame, 1, 1, c.cells, CaptionColour, 0, 0, 48, 10);
        // No whole second has passed on the recorder's clock in these frames.
        ExpectTextInBox(frame, 255, 182, "0 fps", RateColour, 250, 178, 319, 190);
        ASSERT_GT(frame.Palette.size(), CaptionColour);
        // Colours 70 and 60 of the demo's palette, (0, 0, 52) and (0, 0, 45), widened to 8 bits.
        EXPECT_EQ(frame.Palette[CaptionColour], (std::array<uint8_t, 3>{0, 0, 211}));
        EXPECT_EQ(frame.Palette[RateColour], (std::array<uint8_t, 3>{0, 0, 182}));
    }
}

// The recorder's clock advances 1/70 s a frame from 12:00:00.00: frame 70 is the first to see a
// whole second pass, frame 140 the first to see two.
TEST(OverlayRecord, ReadoutShowsTheAverageRateAtTheBottomRight) {
    const std::string mesh = ShippedMesh();
    ASSERT_FALSE(mesh.empty()) << "the shipped kalidrome.vrx is missing";
    const RecordedRun run(mesh, 141, 69);
    ASSERT_EQ(run.Result().ExitStatus, 0) << run.Result().Stderr << run.Result().Stdout;
    struct Case {
        int frame;
        const char* text;
    };
    const Case cases[] = {{69, "0 fps"}, {70, "70 fps"}, {139, "139 fps"}, {140, "70 fps"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        ExpectTextInBox(run.Frame(c.frame), 255, 182, c.text, RateColour, 250, 178, 319, 190);
    }
}

} // namespace

// kalidrome-record's progress line: on a real terminal (tmux) while a long recording runs, cleared
// at the end; never on a pipe, and not with --quiet.
#include "tests/support/background_process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/tmux.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using RecordProgressTest = support::RecorderScratch;

std::string InScratch(const support::ScratchDir& scratch, const std::string& arguments) {
    return "cd '" + scratch.Path() + "' && '" KALIDROME_BIN_DIR "/kalidrome-record' " + arguments +
           "; echo ended-$?; sleep 60";
}

// Whether a line of the screen reads "kalidrome-record: frame D of 100000000, F fps, L s left".
bool ShowsProgress(const std::string& screen) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, frame, of, total, fpsWord, left, s;
        uint64_t done = 0, fps = 0, seconds = 0;
        if (words >> name >> frame >> done >> of >> total >> fps >> fpsWord >> seconds >> s >>
                left &&
            name == "kalidrome-record:" && frame == "frame" && of == "of" &&
            total == "100000000," && fpsWord == "fps," && s == "s" && left == "left") {
            return true;
        }
    }
    return false;
}

TEST_F(RecordProgressTest, ALongRecordingShowsItsProgressOnATerminalAndClearsIt) {
    support::TmuxPane pane(100, 6, InScratch(scratch_, "--frames 100000000 --digests /dev/null"));
    std::string shown;
    ASSERT_TRUE(support::WaitFor([&] {
        shown = pane.CaptureText();
        return ShowsProgress(shown);
    })) << shown;
    // Redrawn in place: still one line, with more frames done.
    const std::string first = shown;
    ASSERT_TRUE(support::WaitFor([&] {
        shown = pane.CaptureText();
        return shown != first && ShowsProgress(shown);
    })) << shown;
    size_t lines = 0;
    for (size_t at = shown.find("kalidrome-record: frame"); at != std::string::npos;
         at = shown.find("kalidrome-record: frame", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << shown;
    pane.SendKey("C-c");
    ASSERT_TRUE(support::WaitFor([&] {
        shown = pane.CaptureText();
        return shown.find("ended-130") != std::string::npos;
    })) << shown;
    EXPECT_EQ(shown.find("frame"), std::string::npos) << "the line is cleared:\n" << shown;
}

TEST_F(RecordProgressTest, QuietOrAPipeShowsNoProgress) {
    support::TmuxPane pane(100, 6,
                           InScratch(scratch_, "--quiet --frames 100000000 --digests /dev/null"));
    support::BackgroundProcess piped(
        RecorderOptions({"--frames", "100000000", "--digests", "/dev/null"}));
    // Well past the second after which a terminal would show the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(pane.CaptureText().find("frame"), std::string::npos) << pane.CaptureText();
    pane.SendKey("C-c");
    ASSERT_EQ(kill(piped.Pid(), SIGINT), 0);
    const support::ProcessResult run = piped.WaitForEnd(60);
    EXPECT_EQ(run.ExitStatus, 130);
    EXPECT_EQ(run.Stderr, "");
    std::string shown;
    EXPECT_TRUE(support::WaitFor([&] {
        shown = pane.CaptureText();
        return shown.find("ended-130") != std::string::npos;
    })) << shown;
}

// The screen's rows that hold anything but spaces.
std::vector<std::string> RowsWithText(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(' ') != std::string::npos) {
            rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        }
    }
    return rows;
}

// In a narrow terminal the line is shortened to fit, with room for the "^C" that Ctrl+C echoes
// after it, never wrapped: a wrapped line cannot be redrawn in place, and each redraw left a row
// behind that the final clear did not reach. Below the width of its shortest form there is no
// line at all.
TEST_F(RecordProgressTest, ANarrowTerminalGetsALineThatFitsAndNoFragments) {
    struct Case {
        int Columns;
        const char* Shows; // a part of the line at that width, or nothing
    };
    const Case cases[] = {{54, "frame "}, {40, "/100000000, "}, {25, "/100000000"}, {10, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Columns);
        // The status is echoed short, to fit the narrowest pane on one row.
        support::TmuxPane pane(c.Columns, 8,
                               "cd '" + scratch_.Path() +
                                   "' && '" KALIDROME_BIN_DIR
                                   "/kalidrome-record' --frames 100000000 --digests /dev/null; "
                                   "echo E$?; sleep 60");
        std::string shown;
        if (c.Shows != nullptr) {
            ASSERT_TRUE(support::WaitFor([&] {
                shown = pane.CaptureText();
                return shown.find(c.Shows) != std::string::npos;
            })) << shown;
        }
        // Several redraws, four a second: never more than the one row.
        for (int look = 0; look < 8; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shown = pane.CaptureText();
            const std::vector<std::string> rows = RowsWithText(shown);
            ASSERT_LE(rows.size(), c.Shows != nullptr ? 1u : 0u) << shown;
            if (c.Shows != nullptr) {
                ASSERT_EQ(rows.size(), 1u) << shown;
                EXPECT_LE(static_cast<int>(rows[0].size()) + 3, c.Columns) << rows[0];
            }
        }
        pane.SendKey("C-c");
        ASSERT_TRUE(support::WaitFor([&] {
            shown = pane.CaptureText();
            return shown.find("E130") != std::string::npos;
        })) << shown;
        // The clear also takes the "^C" the terminal echoed after the line; with no line drawn
        // there is nothing to clear, and the echo stays, as after any program.
        EXPECT_EQ(RowsWithText(shown),
                  std::vector<std::string>{c.Shows != nullptr ? "E130" : "^CE130"})
            << shown;
    }
}

} // namespace

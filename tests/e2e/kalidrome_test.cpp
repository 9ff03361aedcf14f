// The built demo as a user starts it: in a scratch directory, with the shipped mesh or without,
// and with settings it must refuse before anything else happens.
#include "app/mesh_file.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// The built demo loads the shipped mesh, runs, and ends at the first keystroke (standard input
// at its end stands for one) with nothing on standard output.
TEST(ShippedMeshProgram, TheDemoLoadsItAndRuns) {
    support::ScratchDir scratch;
    scratch.WriteFile(app::MeshFileName,
                      support::ReadFile(KALIDROME_SOURCE_DIR "/" + std::string(app::MeshFileName)));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", std::nullopt}};
    options.WorkingDirectory = scratch.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
}

TEST(Kalidrome, HeadlessWithStandardInputAtItsEndRunsOneFrameAndExitsZero) {
    support::ScratchDir dir;
    std::filesystem::copy_file(KALIDROME_SOURCE_DIR "/kalidrome.vrx", dir.PathOf("kalidrome.vrx"));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "headless"}};
    options.WorkingDirectory = dir.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
}

// --fps=display follows a window's display; headless there is none, so it runs flat out as
// headless always does, and --verbose says so. Without --verbose nothing is said.
TEST(Kalidrome, TheDisplaysPaceHeadlessIsFlatOut) {
    support::ScratchDir dir;
    std::filesystem::copy_file(KALIDROME_SOURCE_DIR "/kalidrome.vrx", dir.PathOf("kalidrome.vrx"));
    for (const bool verbose : {true, false}) {
        SCOPED_TRACE(verbose);
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome", "--fps=display"};
        if (verbose) {
            options.Argv.push_back("--verbose");
        }
        options.Environment = {{"KALIDROME_VIDEO", "headless"}};
        options.WorkingDirectory = dir.Path();
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, verbose ? "kalidrome: --fps=display follows a window's display, "
                                           "and headless there is none: the PC runs as fast as "
                                           "this machine allows\n"
                                         : "");
    }
}

TEST(Kalidrome, RefusesAnUnknownFrontendBeforeAnythingElse) {
    // No mesh file here: the setting is refused before loading would have failed.
    support::ScratchDir dir;
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "hologram"}};
    options.WorkingDirectory = dir.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_NE(result.Stderr.find("KALIDROME_VIDEO"), std::string::npos);
    EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
}

TEST(Kalidrome, RefusesABadFrameRateLimit) {
    support::ScratchDir dir;
    for (const char* bad : {"0", "-5", "fast", "12x"}) {
        SCOPED_TRACE(bad);
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", bad}};
        options.WorkingDirectory = dir.Path();
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Stderr.find("KALIDROME_FPS"), std::string::npos);
    }
}

// A bad value reaches the user's terminal quoted, every control character escaped, so a value
// holding an escape sequence cannot retitle, clear or colour the terminal it is reported on.
TEST(Kalidrome, QuotesABadValueWithItsControlCharactersEscaped) {
    support::ScratchDir dir;
    struct Case {
        const char* variable;
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"KALIDROME_VIDEO", "\x1b]0;owned\x07\x1b[2J", "'\\x1b]0;owned\\x07\\x1b[2J'"},
        {"KALIDROME_FPS", "6\n0", "'6\\x0a0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {c.variable, c.value}};
        options.WorkingDirectory = dir.Path();
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Stderr.find(c.quoted), std::string::npos) << result.Stderr;
        EXPECT_EQ(std::count_if(result.Stderr.begin(), result.Stderr.end(),
                                [](char ch) { return ch == '\x1b' || ch == '\x07'; }),
                  0);
        EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
    }
}

// A terminal without cursor moves or colours (TERM unset or dumb) cannot show the picture: asked
// for, the terminal frontend stops at once with a message and status 1.
TEST(Kalidrome, RefusesTheTerminalFrontendOnADumbTerminal) {
    support::ScratchDir dir;
    for (const std::optional<std::string>& term :
         {std::optional<std::string>{"dumb"}, std::optional<std::string>{""},
          std::optional<std::string>{}}) {
        SCOPED_TRACE(term.value_or("unset"));
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"KALIDROME_VIDEO", "terminal"}, {"TERM", term}};
        options.WorkingDirectory = dir.Path();
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Stderr.find("TERM"), std::string::npos) << result.Stderr;
        EXPECT_EQ(result.Stdout, "");
    }
}

} // namespace

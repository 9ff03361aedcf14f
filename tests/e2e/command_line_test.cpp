// The built demo's command line as a user meets it: help, version, misuses, the folder it runs in,
// and the word it says when it falls back to headless.
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr char Demo[] = KALIDROME_BIN_DIR "/kalidrome";
constexpr char Usage[] = "Usage: kalidrome [OPTION]...\n"
                         "Try 'kalidrome --help' for more information.\n";

// The demo run headless in dir with the given arguments; the display variables are removed so
// nothing depends on the test's own surroundings.
support::ProcessResult RunDemo(const std::string& dir, std::vector<std::string> arguments,
                               std::vector<std::pair<std::string, std::optional<std::string>>>
                                   environment = {{"KALIDROME_VIDEO", "headless"}}) {
    support::ProcessOptions options;
    options.Argv = {Demo};
    options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
    options.Environment = {{"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"KALIDROME_FPS", std::nullopt}};
    options.Environment.insert(options.Environment.end(), environment.begin(), environment.end());
    options.WorkingDirectory = dir;
    return support::RunProcess(options);
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(KalidromeCommandLine, HelpAndVersionAnswerWithoutAMeshOrADisplay) {
    support::ScratchDir empty;
    for (const char* word : {"--help", "-h"}) {
        const support::ProcessResult help = RunDemo(empty.Path(), {word});
        EXPECT_EQ(help.ExitStatus, 0) << help.Stderr;
        EXPECT_EQ(help.Stdout.rfind("Usage: kalidrome [OPTION]...\n", 0), 0u) << help.Stdout;
        for (const char* option : {"--video=", "--fps=", "--fullscreen", "--scale=", "--aspect=",
                                   "--screenshot-size=", "--dir=", "--help", "--version"}) {
            EXPECT_NE(help.Stdout.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(help.Stderr, "");
    }
    const support::ProcessResult version = RunDemo(empty.Path(), {"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Stdout.rfind("kalidrome ", 0), 0u) << version.Stdout;
    EXPECT_EQ(Lines(version.Stdout), 1) << version.Stdout;
    EXPECT_EQ(version.Stderr, "");
}

// The help that cannot be written is a failure a script can see, not a success.
TEST(KalidromeCommandLine, HelpToAFullDiskExits74) {
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        support::ProcessOptions options;
        options.Argv = {"/bin/sh", "-c", std::string("exec \"$0\" ") + word + " >/dev/full", Demo};
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 74);
        EXPECT_EQ(Lines(result.Stderr), 1) << result.Stderr;
        EXPECT_NE(result.Stderr.find("No space left on device"), std::string::npos)
            << result.Stderr;
    }
}

// Every misuse stops before the PC starts (no mesh is needed to be told), with the reason, the
// short usage and status 2; nothing on standard output.
TEST(KalidromeCommandLine, AMisuseGivesTheShortUsageAndStatus2) {
    struct Case {
        std::vector<std::string> Words;
        std::string Reason;
    };
    const Case cases[] = {
        {{"--colour"}, "option '--colour' is not known"},
        {{"-q"}, "option '-q' is not known"},
        {{"kalidrome.vrx"}, "unexpected word 'kalidrome.vrx'"},
        {{"--", "--fps=5"}, "unexpected word '--fps=5'"},
        {{"--fps"}, "option '--fps' needs a value"},
        {{"--fullscreen=no"}, "option '--fullscreen' takes no value"},
        {{"--fps", "fast"}, "--fps must be"},
        {{"--video=tv"}, "--video must be window, terminal or headless, not 'tv'"},
        {{"--scale=huge"}, "--scale must be"},
        {{"--aspect=16:9"}, "--aspect must be"},
        {{"--screenshot-size=2x2"}, "--screenshot-size must be"},
    };
    support::ScratchDir empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Words.back());
        const support::ProcessResult result = RunDemo(empty.Path(), c.Words);
        EXPECT_EQ(result.ExitStatus, 2);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr.find(c.Reason), std::string("kalidrome: ").size()) << result.Stderr;
        const size_t usage = result.Stderr.find(Usage);
        EXPECT_EQ(usage, result.Stderr.find('\n') + 1) << "the usage follows the reason's line\n"
                                                       << result.Stderr;
    }
}

// A bad variable keeps its status 1, unless an option of the same setting hides it.
TEST(KalidromeCommandLine, OptionsOverrideTheirVariables) {
    support::ScratchDir dir;
    dir.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const support::ProcessResult refused =
        RunDemo(dir.Path(), {}, {{"KALIDROME_VIDEO", "hologram"}});
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_EQ(Lines(refused.Stderr), 1) << refused.Stderr;
    const support::ProcessResult hidden =
        RunDemo(dir.Path(), {"--video=headless", "--fps=unlimited", "--scale=integer"},
                {{"KALIDROME_VIDEO", "hologram"},
                 {"KALIDROME_FPS", "fast"},
                 {"KALIDROME_SCALE", "bicubic"}});
    EXPECT_EQ(hidden.ExitStatus, 0) << hidden.Stderr;
    EXPECT_EQ(hidden.Stderr, "");
}

// --dir is the PC's current folder, where the mesh is found, given relative or absolute; a folder
// that cannot be entered stops the run before it starts.
TEST(KalidromeCommandLine, DirIsTheFolderThePcRunsIn) {
    support::ScratchDir dir;
    const std::string mesh = dir.MakeDirectory("mesh");
    support::ScratchDir elsewhere;
    dir.WriteFile("mesh/kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));

    const support::ProcessResult missing = RunDemo(elsewhere.Path(), {});
    EXPECT_EQ(missing.ExitStatus, 2) << "Runtime error 2: no mesh in the folder started in";
    EXPECT_NE(missing.Stdout.find("Runtime error 2"), std::string::npos);

    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--dir", mesh}, std::vector<std::string>{"--dir=" + mesh}}) {
        const support::ProcessResult found = RunDemo(elsewhere.Path(), words);
        EXPECT_EQ(found.ExitStatus, 0) << found.Stdout << found.Stderr;
        EXPECT_EQ(found.Stdout, "");
    }
    const support::ProcessResult relative = RunDemo(dir.Path(), {"--dir=mesh"});
    EXPECT_EQ(relative.ExitStatus, 0) << relative.Stdout << relative.Stderr;

    const support::ProcessResult absent = RunDemo(elsewhere.Path(), {"--dir=" + mesh + "/none"});
    EXPECT_EQ(absent.ExitStatus, 1);
    EXPECT_EQ(absent.Stdout, "");
    EXPECT_EQ(absent.Stderr,
              "kalidrome: cannot run in '" + mesh + "/none': No such file or directory\n");
}

// With no display and no terminal the default is headless, and it says so in one line, so a run
// from a pipe or an IDE's panel does not look as if nothing happened; asked for, it says nothing.
TEST(KalidromeCommandLine, FallingToHeadlessIsSaidInOneLine) {
    support::ScratchDir dir;
    dir.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const support::ProcessResult fell = RunDemo(dir.Path(), {}, {{"KALIDROME_VIDEO", std::nullopt}});
    EXPECT_EQ(fell.ExitStatus, 0);
    EXPECT_EQ(Lines(fell.Stderr), 1) << fell.Stderr;
    EXPECT_EQ(fell.Stderr.rfind("kalidrome: no display and no terminal, so running headless", 0),
              0u)
        << fell.Stderr;
    EXPECT_EQ(fell.Stdout, "");

    const support::ProcessResult asked = RunDemo(dir.Path(), {"--video=headless"}, {});
    EXPECT_EQ(asked.ExitStatus, 0);
    EXPECT_EQ(asked.Stderr, "");
}

} // namespace

// The built programs' command lines as a user meets them: both answer one table of cases the same
// way; the demo's help, version, misuses, the folder it runs in, and the word it says when it
// falls back to headless; no variable's bytes reach the terminal raw.
#include "platform/launch/watch_settings.h"
#include "platform/recorder/record_launch.h"
#include "raster/cpu_path.h"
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
support::ProcessResult
RunDemo(const std::string& dir, std::vector<std::string> arguments,
        std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
            {"KALIDROME_VIDEO", "headless"}}) {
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
    const support::ProcessResult fell =
        RunDemo(dir.Path(), {}, {{"KALIDROME_VIDEO", std::nullopt}});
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

// The two installed programs, each with the least command line it runs with.
struct Installed {
    std::string Name;
    std::string Synopsis;
    std::vector<std::string> Least;
};

const Installed BothPrograms[] = {
    {"kalidrome", "[OPTION]...", {}},
    {"kalidrome-record", "--frames=N [OPTION]...", {"--frames=1"}},
};

support::ProcessResult RunInstalled(const Installed& program, const std::string& dir,
                                    const std::vector<std::string>& words,
                                    const std::vector<std::pair<std::string, std::string>>& set) {
    support::ProcessOptions options;
    options.Argv = {std::string(KALIDROME_BIN_DIR "/") + program.Name};
    options.Argv.insert(options.Argv.end(), program.Least.begin(), program.Least.end());
    options.Argv.insert(options.Argv.end(), words.begin(), words.end());
    options.Environment = {{"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
                           {"KALIDROME_VIDEO", "headless"},   {"KALIDROME_FPS", std::nullopt},
                           {"KALIDROME_SCALE", std::nullopt}, {"KALIDROME_ASPECT", std::nullopt},
                           {"KALIDROME_CPU", std::nullopt}};
    for (const auto& [name, value] : set) {
        options.Environment.emplace_back(name, value);
    }
    options.WorkingDirectory = dir;
    return support::RunProcess(options);
}

// "baseline, sse2 or avx2" (on 64-bit ARM "baseline or neon"): the system's paths, as a refusal
// lists them. "mmx" is a path on no processor.
std::string KnownPaths() {
    const auto names = raster::AllCpuPathNames();
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        list += i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ");
        list += names[i];
    }
    return list;
}

// Both programs answer each case with the same status and the same words, each under its own name
// (NAME in the table) and with its own short usage after a misuse. None of these runs reaches the
// mesh: the folder is empty.
TEST(CommandLines, BothProgramsAnswerTheSameCasesTheSameWay) {
    enum class Out { Nothing, Help, Version };
    struct Case {
        std::vector<std::string> Words;
        int Status;
        Out Stdout;
        std::string Stderr; // NAME for the program's name; a misuse's usage follows it
        std::vector<std::pair<std::string, std::string>> Environment = {};
    };
    const std::string paths = KnownPaths();
    const Case cases[] = {
        {{"--help"}, 0, Out::Help, ""},
        {{"-h"}, 0, Out::Help, ""},
        {{"--cpu=mmx", "--he"}, 0, Out::Help, ""},
        {{"--version"}, 0, Out::Version, ""},
        {{"-V"}, 0, Out::Version, ""},
        {{"--dir=x", "--version", "--help"}, 0, Out::Version, ""},
        {{"--colour"}, 2, Out::Nothing, "NAME: option '--colour' is not known\n"},
        {{"--colour=red"}, 2, Out::Nothing, "NAME: option '--colour' is not known\n"},
        {{"-q"}, 2, Out::Nothing, "NAME: option '-q' is not known\n"},
        {{"--colour", "--help"}, 2, Out::Nothing, "NAME: option '--colour' is not known\n"},
        {{"--fps"}, 2, Out::Nothing, "NAME: option '--fps' needs a value\n"},
        {{"--cpu"}, 2, Out::Nothing, "NAME: option '--cpu' needs a value\n"},
        {{"--help=me"}, 2, Out::Nothing, "NAME: option '--help' takes no value\n"},
        {{"--version=2"}, 2, Out::Nothing, "NAME: option '--version' takes no value\n"},
        {{"kalidrome.vrx"}, 2, Out::Nothing, "NAME: unexpected word 'kalidrome.vrx'\n"},
        {{"--", "--help"}, 2, Out::Nothing, "NAME: unexpected word '--help'\n"},
        {{"\x1b[2J"}, 2, Out::Nothing, "NAME: unexpected word '\\x1b[2J'\n"},
        {{"--dir="}, 2, Out::Nothing, "NAME: --dir must name a folder, not ''\n"},
        {{"--cpu=mmx"}, 2, Out::Nothing, "NAME: --cpu must be " + paths + ", not 'mmx'\n"},
        {{"--cpu=baseline", "--cpu=mmx"},
         2,
         Out::Nothing,
         "NAME: --cpu must be " + paths + ", not 'mmx'\n"},
        {{"--cpu=x\x1b]0;pwned\x07"},
         2,
         Out::Nothing,
         "NAME: --cpu must be " + paths + ", not 'x\\x1b]0;pwned\\x07'\n"},
        // A value may be any word; the last of a repeat stands. The folder does not exist, so the
        // run stops there, with status 1, having taken every value before it.
        {{"--dir", "--cpu=mmx"},
         1,
         Out::Nothing,
         "NAME: cannot run in '--cpu=mmx': No such file or directory\n"},
        {{"--cpu=mmx", "--cpu=baseline", "--dir=--x", "--dir", "none"},
         1,
         Out::Nothing,
         "NAME: cannot run in 'none': No such file or directory\n"},
        {{"--dir=none"},
         1,
         Out::Nothing,
         "NAME: KALIDROME_CPU must be " + paths +
             ", not 'x\\x1b]0;pwned\\x07'; taking baseline\n"
             "NAME: cannot run in 'none': No such file or directory\n",
         {{"KALIDROME_CPU", "x\x1b]0;pwned\x07"}}},
        {{"--dir=none", "--cpu=baseline"},
         1,
         Out::Nothing,
         "NAME: cannot run in 'none': No such file or directory\n",
         {{"KALIDROME_CPU", "x\x1b]0;pwned\x07"}}},
    };
    support::ScratchDir empty;
    for (const Case& c : cases) {
        std::string answers[2];
        for (size_t p = 0; p < 2; ++p) {
            const Installed& program = BothPrograms[p];
            std::string shown = program.Name;
            for (const std::string& word : c.Words) {
                shown += " '" + word + "'";
            }
            SCOPED_TRACE(shown);
            const support::ProcessResult run =
                RunInstalled(program, empty.Path(), c.Words, c.Environment);
            EXPECT_EQ(run.ExitStatus, c.Status) << run.Stderr;
            std::string expected = c.Stderr;
            for (size_t at; (at = expected.find("NAME")) != std::string::npos;) {
                expected.replace(at, 4, program.Name);
            }
            if (c.Status == 2) {
                expected += "Usage: " + program.Name + " " + program.Synopsis + "\nTry '" +
                            program.Name + " --help' for more information.\n";
            }
            EXPECT_EQ(run.Stderr, expected);
            switch (c.Stdout) {
            case Out::Nothing:
                EXPECT_EQ(run.Stdout, "");
                break;
            case Out::Help:
                EXPECT_EQ(
                    run.Stdout.rfind("Usage: " + program.Name + " " + program.Synopsis + "\n", 0),
                    0u)
                    << run.Stdout;
                EXPECT_NE(run.Stdout.find("\n  -h, --help              show this help and exit\n"
                                          "  -V, --version           show the version and exit\n"),
                          std::string::npos);
                EXPECT_NE(run.Stdout.find("\nExit status:\n"), std::string::npos);
                break;
            case Out::Version:
                EXPECT_EQ(run.Stdout, program.Name + " " + KALIDROME_VERSION_TEXT + "\n");
                break;
            }
            answers[p] = std::to_string(run.ExitStatus) + "\n" + run.Stderr;
            for (size_t at; (at = answers[p].find(program.Name + ": ")) != std::string::npos;) {
                answers[p].replace(at, program.Name.size(), "NAME");
            }
            if (c.Status == 2) {
                answers[p].resize(answers[p].find("Usage: "));
            }
        }
        EXPECT_EQ(answers[0], answers[1]) << "the two programs answered differently";
    }
}

// Whatever bytes a variable holds, neither program writes them raw: every byte either writes on
// standard output or standard error is printable or a line end. Each variable of both programs'
// tables, and those of the surroundings, is set in turn to escape sequences and line controls,
// for a run that reads the mesh (the recorder's one frame, the demo headless and unpaced).
TEST(CommandLines, NoVariableReachesTheTerminalRaw) {
    std::vector<std::string> variables = {"DISPLAY", "WAYLAND_DISPLAY", "TERM", "COLORTERM"};
    for (const auto& options : {platform::FormsOf(platform::DemoOptions()),
                                platform::FormsOf(platform::RecordOptions())}) {
        for (const platform::OptionForm& option : options) {
            if (!option.Variable.empty()) {
                variables.emplace_back(option.Variable);
            }
        }
    }
    ASSERT_NE(std::find(variables.begin(), variables.end(), "KALIDROME_CPU"), variables.end());
    support::ScratchDir dir;
    dir.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const std::string hostile = "x\x1b]0;pwned\x07\x1b[2J\r\n\x9b"
                                "31m\x7f";
    for (const std::string& variable : variables) {
        for (const Installed& program : BothPrograms) {
            SCOPED_TRACE(program.Name + " with " + variable);
            std::vector<std::pair<std::string, std::string>> set = {{variable, hostile}};
            if (variable == "DISPLAY" || variable == "WAYLAND_DISPLAY") {
                set.emplace_back("KALIDROME_VIDEO", "window");
            }
            const support::ProcessResult run = RunInstalled(program, dir.Path(), {}, set);
            EXPECT_FALSE(run.TimedOut);
            for (const std::string* stream : {&run.Stdout, &run.Stderr}) {
                for (const char c : *stream) {
                    const auto byte = static_cast<unsigned char>(c);
                    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F))
                        << "byte " << static_cast<int>(byte) << " in:\n"
                        << *stream;
                }
            }
            if (variable == "KALIDROME_CPU") {
                EXPECT_NE(run.Stderr.find(program.Name + ": KALIDROME_CPU must be"),
                          std::string::npos)
                    << run.Stderr;
            }
        }
    }
}

} // namespace

// The settings file as a user meets it: the built demo in a scratch folder that is its HOME and
// its XDG_CONFIG_HOME, --print-config's account, the file's mistakes and the files that are none,
// each with its status and its one line; and the recorder, which reads no settings file.
#include "tests/support/background_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Demo[] = KALIDROME_BIN_DIR "/kalidrome";
constexpr char Recorder[] = KALIDROME_BIN_DIR "/kalidrome-record";

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A scratch folder with a home and a configuration folder of its own, and nothing of the test's
// own surroundings: no display, none of the demo's variables.
class SettingsFileRun : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = scratch_.MakeDirectory("home");
        config_ = scratch_.MakeDirectory("config");
        scratch_.MakeDirectory("config/kalidrome");
        work_ = scratch_.MakeDirectory("work");
    }

    // The file the demo reads by default here.
    std::string ConfigFile() const {
        return config_ + "/kalidrome/kalidrome.conf";
    }

    void WriteConfig(const std::string& text) const {
        scratch_.WriteFile("config/kalidrome/kalidrome.conf", text);
    }

    support::ProcessResult Run(const char* program, const std::vector<std::string>& words,
                               const Changes& changes = {}, int killAfter = 60) const {
        support::ProcessOptions options;
        options.Argv = {program};
        options.Argv.insert(options.Argv.end(), words.begin(), words.end());
        options.Environment = {{"HOME", home_},
                               {"XDG_CONFIG_HOME", config_},
                               {"DISPLAY", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt}};
        for (const char* name :
             {"KALIDROME_VIDEO", "KALIDROME_FPS", "KALIDROME_SCALE", "KALIDROME_ASPECT",
              "KALIDROME_TERMINAL", "KALIDROME_RENDERER", "KALIDROME_CPU"}) {
            options.Environment.emplace_back(name, std::nullopt);
        }
        options.Environment.insert(options.Environment.end(), changes.begin(), changes.end());
        options.WorkingDirectory = work_;
        options.KillAfterSeconds = killAfter;
        return support::RunProcess(options);
    }

    // For the sanitizer build: SDL opens D-Bus, and without a session bus libdbus keeps a buffer
    // it never frees. That leak is not ours; any other still fails the run.
    std::string LeakOptions() const {
        const std::string suppressions = scratch_.WriteFile("leaks.supp", "leak:libdbus-1.so\n");
        const char* inherited = std::getenv("LSAN_OPTIONS");
        return (inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : "") +
               "suppressions=" + suppressions;
    }

    support::ScratchDir scratch_;
    std::string home_;
    std::string config_;
    std::string work_;
};

// The whole report, exactly: each source in its place. DISPLAY names a display no server holds,
// and the folder holds no mesh: the report needs neither.
TEST_F(SettingsFileRun, PrintConfigTellsEachSettingAndWhereItCameFrom) {
    WriteConfig("# kept settings\r\n"
                "scale = sharp\r\n"
                "\r\n"
                "fps = 60\r\n"
                "aspect = square\r\n"
                "renderer = software\r\n");
    const support::ProcessResult result = Run(Demo, {"--fps=25", "--print-config"},
                                              {{"KALIDROME_ASPECT", "4:3"}, {"DISPLAY", ":9999"}});
    EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
    EXPECT_EQ(result.Stderr, "");
    const std::string file = ConfigFile();
    EXPECT_EQ(result.Stdout,
              "# The settings kalidrome runs with, each with where it came from.\n"
              "# Settings file: " +
                  file +
                  " (read)\n"
                  "video = window              # default: DISPLAY or WAYLAND_DISPLAY is set\n"
                  "fps = 25                    # --fps\n"
                  "fullscreen = no             # default\n"
                  "scale = sharp               # " +
                  file +
                  ":2\n"
                  "aspect = 4:3                # KALIDROME_ASPECT\n"
                  "terminal = auto             # default\n"
                  "renderer = software         # " +
                  file +
                  ":6\n"
                  "screenshot-size = 320x200   # default\n");
}

// The report enters no folder: --dir, which is no kept setting, is not even looked at.
TEST_F(SettingsFileRun, PrintConfigEntersNoFolder) {
    const support::ProcessResult result =
        Run(Demo, {"--print-config", "--dir", scratch_.PathOf("none")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(result.Stdout.rfind("# The settings kalidrome runs with", 0), 0u) << result.Stdout;
}

// Where XDG_CONFIG_HOME names no absolute folder, the file is HOME's; without HOME, none.
TEST_F(SettingsFileRun, TheDefaultFileFollowsTheXdgRules) {
    scratch_.MakeDirectory("home/.config");
    scratch_.MakeDirectory("home/.config/kalidrome");
    scratch_.WriteFile("home/.config/kalidrome/kalidrome.conf", "fps = 33\n");
    WriteConfig("fps = 44\n");
    const std::string homeFile = home_ + "/.config/kalidrome/kalidrome.conf";
    struct Case {
        Changes Environment;
        std::string Fps;
    };
    const Case cases[] = {
        {{}, "fps = 44                    # " + ConfigFile() + ":1"},
        {{{"XDG_CONFIG_HOME", std::nullopt}}, "fps = 33                    # " + homeFile + ":1"},
        {{{"XDG_CONFIG_HOME", ""}}, "fps = 33                    # " + homeFile + ":1"},
        {{{"XDG_CONFIG_HOME", "config"}}, "fps = 33                    # " + homeFile + ":1"},
        {{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}},
         "fps = unlimited             # default: headless runs as fast as it can"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fps);
        const support::ProcessResult result = Run(Demo, {"--print-config"}, c.Environment);
        EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
        EXPECT_NE(result.Stdout.find("\n" + c.Fps + "\n"), std::string::npos) << result.Stdout;
    }
}

// The report is itself a settings file: kept as one, it gives the same settings.
TEST_F(SettingsFileRun, TheReportKeptAsTheFileGivesTheSameSettings) {
    WriteConfig("fps = 12\nfullscreen = yes\nterminal = sextants\n");
    const support::ProcessResult first =
        Run(Demo, {"--print-config", "--scale=integer"}, {{"KALIDROME_RENDERER", "gpu"}});
    ASSERT_EQ(first.ExitStatus, 0) << first.Stderr;
    const std::string kept = scratch_.WriteFile("kept.conf", first.Stdout);
    const support::ProcessResult second = Run(Demo, {"--print-config", "--config", kept});
    ASSERT_EQ(second.ExitStatus, 0) << second.Stderr;
    // Each "key = word" the same, every one now from the kept file.
    auto words = [](const std::string& report) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < report.size()) {
            const size_t end = report.find('\n', start);
            const std::string line = report.substr(start, end - start);
            if (!line.starts_with("#")) {
                lines.push_back(line.substr(0, line.find("  #")));
            }
            start = end + 1;
        }
        return lines;
    };
    EXPECT_EQ(words(first.Stdout), words(second.Stdout));
    EXPECT_EQ(words(second.Stdout).size(), 8u);
    EXPECT_NE(second.Stdout.find("scale = integer             # " + kept + ":6\n"),
              std::string::npos)
        << second.Stdout;
}

// Every mistake in the file stops the demo before it starts, with the file, the line and the
// reason on one line and status 1; nothing on standard output, and no byte of the file's that a
// terminal would act on.
TEST_F(SettingsFileRun, AMistakeInTheFileIsOneLineAndStatus1) {
    const std::string file = ConfigFile();
    struct Case {
        std::string Text;
        std::string Line;
    };
    const Case cases[] = {
        {"fps = 60\ncolour = red\n",
         file + ":2: setting 'colour' is not known; the settings are video, fps, fullscreen, "
                "scale, aspect, terminal, renderer and screenshot-size"},
        {"\nfps = fast\n",
         file + ":2: fps must be a whole number of frames a second from 1 to 1000000, "
                "unlimited or display, not 'fast'"},
        {"fullscreen\n", file + ":1: 'fullscreen' is not a setting; write it as key = value"},
        {"fullscreen = on\n", file + ":1: fullscreen must be yes or no, not 'on'"},
        {std::string("fps = 6\0"
                     "0\n",
                     10),
         file + ":1: holds a NUL byte; a settings file is text"},
        {"video = \x1b]0;pwned\x07\x9b"
         "2J\xff\n",
         file + ":1: video must be window, terminal or headless, not "
                "'\\x1b]0;pwned\\x07\\x9b2J\\xff'"},
        {"\x1b[2J = 1\n",
         file + ":1: setting '\\x1b[2J' is not known; the settings are video, fps, fullscreen, "
                "scale, aspect, terminal, renderer and screenshot-size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        WriteConfig(c.Text);
        // An option over the same setting does not hide the file's mistake.
        const support::ProcessResult result = Run(Demo, {"--video=headless", "--fps=5"});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, "kalidrome: " + c.Line + "\n");
        EXPECT_TRUE(std::all_of(result.Stderr.begin(), result.Stderr.end(), [](char ch) {
            return ch == '\n' || (ch >= 0x20 && ch < 0x7f);
        })) << result.Stderr;
        // --print-config says the same, and --no-config runs past it.
        EXPECT_EQ(Run(Demo, {"--print-config"}).Stderr, result.Stderr);
        EXPECT_EQ(Run(Demo, {"--print-config", "--no-config"}).ExitStatus, 0);
    }
}

// What is no settings file is refused at once, whether --config names it or it stands where the
// default file goes; only a default file that is not there is no problem, and a named one that is
// not there is.
TEST_F(SettingsFileRun, WhatIsNoSettingsFileIsRefusedAtOnce) {
    const std::string fifo = scratch_.PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string loop = scratch_.PathOf("loop");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    // A million bytes of what looks like settings: refused for its size, not read through.
    std::string big;
    while (big.size() < 1'000'000) {
        big += "fps = 60\n";
    }
    const std::string huge = scratch_.WriteFile("huge.conf", big);
    const std::string folder = scratch_.MakeDirectory("folder.conf");
    const std::string missing = scratch_.PathOf("missing.conf");
    struct Case {
        std::string Path;
        std::string Why;
    };
    const Case cases[] = {
        {fifo, "it is a named pipe (only a regular file is read)"},
        {"/dev/zero", "it is a device (only a regular file is read)"},
        // Never opened: a terminal's device would otherwise become the demo's own terminal.
        {"/dev/tty", "it is a device (only a regular file is read)"},
        {folder, "it is a folder"},
        {loop, "Too many levels of symbolic links"},
        {huge, "it is larger than 64 KiB, more than a settings file holds"},
        {missing, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        const support::ProcessResult result = Run(Demo, {"--config", c.Path}, {}, 10);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.Stderr,
                  "kalidrome: cannot read the settings file '" + c.Path + "': " + c.Why + "\n");
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Stdout, "");
    }
    // The same, standing where the default file goes; the missing one is no problem there.
    const std::string file = ConfigFile();
    for (const std::string& target : {fifo, std::string("/dev/zero"), loop, huge}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
        const support::ProcessResult result = Run(Demo, {"--print-config"}, {}, 10);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(
            result.Stderr.rfind("kalidrome: cannot read the settings file '" + file + "': ", 0), 0u)
            << result.Stderr;
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
    const support::ProcessResult absent = Run(Demo, {"--print-config"});
    EXPECT_EQ(absent.ExitStatus, 0) << absent.Stderr;
    EXPECT_NE(absent.Stdout.find("# Settings file: " + file + " (not found)\n"), std::string::npos)
        << absent.Stdout;
}

// The file's settings reach the run itself: the file's terminal cannot start where TERM is dumb,
// an option over it can; the run takes the file's headless and ends after its one frame.
TEST_F(SettingsFileRun, TheFilesSettingsReachTheRun) {
    scratch_.WriteFile("work/kalidrome.vrx",
                       support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    WriteConfig("video = terminal\n");
    const support::ProcessResult dumb = Run(Demo, {}, {{"TERM", "dumb"}});
    EXPECT_EQ(dumb.ExitStatus, 1);
    EXPECT_EQ(dumb.Stderr.rfind("kalidrome: the terminal frontend needs a terminal that can show "
                                "it, and TERM is unset or dumb here",
                                0),
              0u)
        << dumb.Stderr;
    const support::ProcessResult over = Run(Demo, {"--video=headless"}, {{"TERM", "dumb"}});
    EXPECT_EQ(over.ExitStatus, 0) << over.Stderr;
    EXPECT_EQ(over.Stderr, "");

    // Asked for by the file, headless is no fallback, so nothing is said of it.
    WriteConfig("video = headless\n");
    const support::ProcessResult asked = Run(Demo, {});
    EXPECT_EQ(asked.ExitStatus, 0) << asked.Stderr;
    EXPECT_EQ(asked.Stderr, "");
    EXPECT_EQ(asked.Stdout, "");
}

// The file's settings in a real window on an X server of the test's own: fullscreen = yes covers
// the screen (there is no window manager, so the demo covers it itself), and Print Screen saves
// at the file's screenshot-size; --no-fullscreen and an option over the size undo both for one
// run.
class SettingsFileWindow : public SettingsFileRun {};

TEST_F(SettingsFileWindow, TheFilesSettingsReachIt) {
    if (support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "Xvfb is not installed, so there is no X server to open a window on";
    }
    constexpr int Width = 1024;
    constexpr int Height = 768;
    support::XvfbServer server(Width, Height);
    scratch_.WriteFile("work/kalidrome.vrx",
                       support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    WriteConfig("video = window\nfullscreen = yes\nscreenshot-size = 1600x1200\n"
                "renderer = software\nfps = 10\n");
    struct Case {
        std::vector<std::string> Words;
        int WindowWidth, WindowHeight; // the window's size
        int ShotWidth, ShotHeight;     // its screenshot's
    };
    const Case cases[] = {
        {{}, Width, Height, 1600, 1200},
        {{"--no-fullscreen", "--screenshot-size=320x200"}, 960, 720, 320, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.WindowWidth);
        std::filesystem::remove(work_ + "/kalidrome-0001.png");
        support::ProcessOptions options;
        options.Argv = {Demo};
        options.Argv.insert(options.Argv.end(), c.Words.begin(), c.Words.end());
        options.Environment = {{"HOME", home_},
                               {"XDG_CONFIG_HOME", config_},
                               {"DISPLAY", server.Display()},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"KALIDROME_VIDEO", std::nullopt},
                               {"KALIDROME_FPS", std::nullopt},
                               {"KALIDROME_RENDERER", std::nullopt},
                               {"LSAN_OPTIONS", LeakOptions()}};
        options.WorkingDirectory = work_;
        support::BackgroundProcess demo(options);
        auto x = [&](const std::vector<std::string>& argv) {
            return support::RunXTool(server.Display(), argv);
        };
        const support::ProcessResult found =
            x({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kalidrome$"});
        ASSERT_EQ(found.ExitStatus, 0) << found.Stderr;
        const std::string window = found.Stdout.substr(0, found.Stdout.find('\n'));
        const auto sized = [&] {
            const std::string info = x({"xwininfo", "-id", window}).Stdout;
            return info.find("Width: " + std::to_string(c.WindowWidth) + "\n") !=
                       std::string::npos &&
                   info.find("Height: " + std::to_string(c.WindowHeight) + "\n") !=
                       std::string::npos;
        };
        EXPECT_TRUE(support::WaitFor(sized)) << x({"xwininfo", "-id", window}).Stdout;
        ASSERT_EQ(x({"xdotool", "windowfocus", "--sync", window}).ExitStatus, 0);
        ASSERT_EQ(x({"xdotool", "key", "Print"}).ExitStatus, 0);
        support::IndexedPng shot;
        EXPECT_TRUE(support::WaitFor(
            [&] { return support::ReadIndexedPng(work_ + "/kalidrome-0001.png", shot); }));
        EXPECT_EQ(shot.Width, c.ShotWidth);
        EXPECT_EQ(shot.Height, c.ShotHeight);
        ASSERT_EQ(x({"xdotool", "key", "Escape"}).ExitStatus, 0);
        const support::ProcessResult ended = demo.WaitForEnd(60);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    }
}

// The help and the version answer whatever the file holds, and never read it.
TEST_F(SettingsFileRun, HelpAndVersionAnswerPastABadFile) {
    WriteConfig("colour = red\n");
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        const support::ProcessResult result = Run(Demo, {word});
        EXPECT_EQ(result.ExitStatus, 0);
        EXPECT_EQ(result.Stderr, "");
    }
    const support::ProcessResult help = Run(Demo, {"--help"});
    for (const char* option : {"--config=FILE", "--no-config", "--print-config", "--no-fullscreen",
                               "kalidrome/kalidrome.conf"}) {
        EXPECT_NE(help.Stdout.find(option), std::string::npos) << option;
    }
}

// A report that cannot all be written is a failure a script can see.
TEST_F(SettingsFileRun, AReportToAFullDiskExits74) {
    support::ProcessOptions options;
    options.Argv = {"/bin/sh", "-c", "exec \"$0\" --print-config --no-config >/dev/full", Demo};
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 74);
    EXPECT_EQ(result.Stderr,
              "kalidrome: cannot write to standard output: No space left on device\n");
}

// The recorder's output depends on its command line alone: a settings file, good or bad, changes
// nothing in it.
TEST_F(SettingsFileRun, TheRecorderReadsNoSettingsFile) {
    scratch_.WriteFile("work/kalidrome.vrx",
                       support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const support::ProcessResult plain =
        Run(Recorder, {"--frames=3", "--digests=plain.txt"}, {{"XDG_CONFIG_HOME", std::nullopt}});
    ASSERT_EQ(plain.ExitStatus, 0) << plain.Stderr;
    for (const std::string& text :
         {std::string("fps = 10\naspect = square\n"), std::string("colour = red\n")}) {
        SCOPED_TRACE(text);
        WriteConfig(text);
        const support::ProcessResult result = Run(Recorder, {"--frames=3", "--digests=d.txt"});
        EXPECT_EQ(result.ExitStatus, 0) << result.Stderr;
        EXPECT_EQ(result.Stderr, "");
        EXPECT_EQ(support::ReadFile(work_ + "/d.txt"), support::ReadFile(work_ + "/plain.txt"));
    }
    const support::ProcessResult named = Run(Recorder, {"--frames=3", "--config=x"});
    EXPECT_EQ(named.ExitStatus, 2);
    EXPECT_EQ(named.Stderr.rfind("kalidrome-record: option '--config' is not known\n", 0), 0u)
        << named.Stderr;
}

} // namespace

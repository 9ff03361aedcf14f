// The demo on a bare pseudo-terminal that the test plays the terminal of: long pastes, a screen
// that stalls, a hang-up, and what the shell gets afterwards.
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/pty_session.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view BracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view PasteStart = "\x1b[200~";
constexpr std::string_view PasteEnd = "\x1b[201~";
constexpr std::string_view LeaveSequence = "\x18\x1b[0m\x1b[2J\x1b[?2004l\x1b[?25h\x1b[?1049l";

// The demo run on the pseudo-terminal by a script that notes the terminal's settings before and
// after, the exit status and the key left for the next reader, and then starts a shell on the
// terminal, as a user's shell would take it back: whatever of a paste reaches it, it runs.
class DemoOnPty {
public:
    explicit DemoOnPty(std::string_view video, std::string_view arguments = "",
                       std::string_view variables = "") {
        dir_.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
        std::ostringstream script;
        script << "cd '" << dir_.Path() << "'\n"
               << "stty -a > stty-before\n"
               << "env COLORTERM=truecolor " << variables << " KALIDROME_VIDEO=" << video
               << " bash -c 'echo $$ > pid; exec \"$0\" " << arguments << " 2> stderr' '"
               << KALIDROME_BIN_DIR << "/kalidrome'\n"
               << "echo $? > status.part\n"
               << "stty -a > stty-after\n"
               << "IFS= read -r -s -n 1 -t 1 key; printf '%s' \"$key\" > key\n"
               << "mv status.part status\n"
               << "PS1='$ ' exec sh\n";
        dir_.WriteFile("run.sh", script.str());
        pty_ = std::make_unique<support::PtySession>("bash '" + dir_.PathOf("run.sh") + "'");
    }

    support::PtySession& Pty() {
        return *pty_;
    }
    std::string File(std::string_view name) const {
        return support::ReadFile(dir_.PathOf(name));
    }
    bool Exists(std::string_view name) const {
        struct stat s {};
        return stat(dir_.PathOf(name).c_str(), &s) == 0;
    }
    pid_t Pid() const {
        return static_cast<pid_t>(std::stol(File("pid")));
    }

    // The demo has taken the terminal: the screen asked for (the picture) or the keyboard only.
    ::testing::AssertionResult WaitForRun(bool screen) {
        const bool running = support::WaitFor([&] {
            if (screen) {
                return pty_->Output().find("\x1b[?1049h") != std::string::npos &&
                       pty_->Output().find("\xe2\x96\x80") != std::string::npos;
            }
            support::ProcessOptions stty;
            stty.Argv = {support::FindOnPath("stty"), "-a", "-F", pty_->SlavePath()};
            return support::RunProcess(stty).Stdout.find("-icanon") != std::string::npos;
        });
        if (!running) {
            return ::testing::AssertionFailure()
                   << "the demo never took the terminal; stderr: " << File("stderr");
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult WaitForEnd(std::chrono::milliseconds timeout = 60s) {
        if (!support::WaitFor([&] { return !File("status").empty(); }, timeout)) {
            return ::testing::AssertionFailure() << "the demo did not end";
        }
        return ::testing::AssertionSuccess();
    }

    int ExitStatus() const {
        return std::stoi(File("status"));
    }

    // The shell after the demo runs what it is given: a command typed now reaches it.
    ::testing::AssertionResult ShellAnswers() {
        pty_->Send("touch alive\r");
        if (!support::WaitFor([&] { return Exists("alive"); }, 20s)) {
            return ::testing::AssertionFailure() << "the shell after the demo never ran a command";
        }
        return ::testing::AssertionSuccess();
    }

private:
    support::ScratchDir dir_;
    std::unique_ptr<support::PtySession> pty_;
};

std::string Paste(size_t size, bool bracketed) {
    // A line of text and then commands, each after a carriage return as Enter sends it: every one
    // would run if it reached the shell.
    std::string text(size, 'x');
    text += "\rtouch pasted\r";
    if (!bracketed) {
        return text + "touch typed\r";
    }
    return std::string(PasteStart) + text + std::string(PasteEnd) + "touch typed\r";
}

// The kernel keeps about 4 KB of a terminal's input; a paste longer than that arrives in pieces as
// the queue is read. None of it, and nothing typed right after it, may reach the shell that gets
// the terminal back; only a printable key at its head stays, as the key that ended the run.
TEST(TerminalOnPty, NoPasteReachesTheShellAfterTheRun) {
    struct Case {
        const char* video;
        size_t size;
        bool bracketed; // the terminal marks the paste, as the picture asks it to
        std::string_view kept;
    };
    const Case cases[] = {
        {"terminal", 1, false, "x"},    {"terminal", 4095, false, "x"},
        {"terminal", 4200, false, "x"}, {"terminal", 65536, false, "x"},
        {"terminal", 1, true, ""},      {"terminal", 4095, true, ""},
        {"terminal", 4200, true, ""},   {"terminal", 65536, true, ""},
        {"headless", 1, false, "x"},    {"headless", 4095, false, "x"},
        {"headless", 4200, false, "x"}, {"headless", 65536, false, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.video << ", " << c.size << " bytes"
                                        << (c.bracketed ? ", bracketed" : ""));
        DemoOnPty demo(c.video);
        const bool screen = std::string_view(c.video) == "terminal";
        ASSERT_TRUE(demo.WaitForRun(screen));
        demo.Pty().Send(Paste(c.size, c.bracketed));
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
        EXPECT_EQ(demo.File("key"), c.kept) << "the key left for the next reader";
        ASSERT_TRUE(demo.ShellAnswers());
        EXPECT_TRUE(demo.Pty().AllSent()) << "the whole paste was taken from the terminal";
        EXPECT_FALSE(demo.Exists("pasted")) << "the shell ran a line of the paste";
        EXPECT_FALSE(demo.Exists("typed")) << "the shell ran what was typed after the paste";
    }
}

// A terminal whose screen stalls while the run ends (tmux's server stopped, a link holding still)
// still gets the whole way back once it reads again: the main screen and the cursor, not only
// the settings; and the run waits for it meanwhile.
TEST(TerminalOnPty, AStalledScreenGetsTheWholeWayBackWhenItReadsAgain) {
    DemoOnPty demo("terminal");
    ASSERT_TRUE(demo.WaitForRun(true));
    demo.Pty().StopReading();
    // Refreshes go on until the terminal's output queue is full.
    std::this_thread::sleep_for(1500ms);
    demo.Pty().Send("q");
    // Longer than any patience with a time limit would be.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(demo.File("status").empty()) << "the run ended before its screen was put back";
    demo.Pty().ResumeReading();
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
    ASSERT_TRUE(demo.ShellAnswers());
    const std::string shown = demo.Pty().Output();
    const size_t left = shown.rfind(LeaveSequence);
    ASSERT_NE(left, std::string::npos) << "the main screen never came back";
    EXPECT_EQ(shown.find("\x1b[?1049h", left), std::string::npos) << "the picture came back";
    EXPECT_EQ(shown.find("\xe2\x96\x80", left), std::string::npos) << "picture after the way back";
}

// Only a stop signal cuts that wait short: the run ends at once with its settings back (the
// screen, which takes nothing, is left to the terminal).
TEST(TerminalOnPty, AStopSignalEndsTheWaitForAStalledScreen) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        DemoOnPty demo("terminal");
        ASSERT_TRUE(demo.WaitForRun(true));
        demo.Pty().StopReading();
        std::this_thread::sleep_for(1500ms);
        demo.Pty().Send("q");
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(demo.File("status").empty()) << "the run did not wait for its screen";
        ASSERT_EQ(kill(demo.Pid(), signal), 0);
        // The script's own writes to the stalled terminal are none until its shell prompt.
        ASSERT_TRUE(demo.WaitForEnd(10s));
        EXPECT_EQ(demo.ExitStatus(), 0);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
        demo.Pty().ResumeReading();
        ASSERT_TRUE(demo.ShellAnswers());
    }
}

// A hang-up ends a run as SIGINT and SIGTERM do, with status 0, wherever the picture goes: in the
// terminal, headless with the terminal as its keyboard, and headless from a pipe (the window's
// case is in sdl_window_test.cpp).
TEST(TerminalOnPty, AHangUpEndsTheRunLikeTheOtherStops) {
    for (const char* video : {"terminal", "headless"}) {
        SCOPED_TRACE(video);
        DemoOnPty demo(video);
        ASSERT_TRUE(demo.WaitForRun(std::string_view(video) == "terminal"));
        ASSERT_EQ(kill(demo.Pid(), SIGHUP), 0);
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
    }
}

// --fps=display follows a window's display: a terminal does not say how often it refreshes, so
// the run keeps the terminal's default pace, and --verbose says so.
TEST(TerminalOnPty, TheDisplaysPaceKeepsTheTerminalsOwn) {
    DemoOnPty demo("terminal", "--fps=display --verbose --terminal=halves");
    ASSERT_TRUE(demo.WaitForRun(true));
    ASSERT_EQ(kill(demo.Pid(), SIGTERM), 0);
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    EXPECT_NE(demo.File("stderr").find(
                  "kalidrome: --fps=display follows a window's display; a terminal does not say "
                  "how often it refreshes, so the PC keeps 70 frames a second\n"),
              std::string::npos)
        << demo.File("stderr");
}

// Left to choose, the demo draws sextants in a terminal known to draw them, and half blocks in
// one that is not.
TEST(TerminalOnPty, AutoDrawsSextantsWhereTheTerminalIsKnownToDrawThem) {
    struct Case {
        const char* Variables;
        std::string_view Drawn;
        const char* Said;
    };
    const Case cases[] = {
        {"TERM=xterm-kitty", "\xF0\x9F\xAC", "in sextants: kitty draws sextants itself"},
        {"TERM=xterm-256color", "\u2580", "in half blocks: a terminal not known to draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Variables);
        DemoOnPty demo("terminal", "--verbose", c.Variables);
        ASSERT_TRUE(support::WaitFor([&] {
            return demo.Pty().Output().find(c.Drawn) != std::string::npos;
        })) << demo.File("stderr");
        demo.Pty().Send("q");
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        EXPECT_NE(demo.File("stderr").find(c.Said), std::string::npos) << demo.File("stderr");
    }
}

// With kitty's graphics the picture is one image, replaced in place at each refresh, and every
// way out deletes it before the screen is left.
TEST(TerminalOnPty, KittysImageIsReplacedInPlaceAndDeletedOnEveryWayOut) {
    constexpr std::string_view Delete = "\x1b_Ga=d,d=I,i=1,p=1,q=2\x1b\\";
    struct Case {
        const char* Name;
        int Signal; // 0: a key
    };
    const Case cases[] = {{"a key", 0},
                          {"SIGTERM", SIGTERM},
                          {"SIGHUP", SIGHUP},
                          {"SIGINT", SIGINT},
                          {"SIGABRT", SIGABRT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DemoOnPty demo("terminal", "--terminal=kitty");
        // Two refreshes at least: the mesh turns.
        ASSERT_TRUE(support::WaitFor([&] {
            const std::string shown = demo.Pty().Output();
            return shown.find("\x1b_Ga=T") != shown.rfind("\x1b_Ga=T");
        })) << demo.File("stderr");
        if (c.Signal == 0) {
            demo.Pty().Send("q");
        } else {
            ASSERT_EQ(kill(demo.Pid(), c.Signal), 0);
        }
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), c.Signal == SIGABRT ? 128 + SIGABRT : 0);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
        const std::string shown = demo.Pty().Output();
        const size_t deleted = shown.rfind(Delete);
        ASSERT_NE(deleted, std::string::npos) << "the image was never deleted";
        EXPECT_LT(deleted, shown.rfind(LeaveSequence)) << "deleted before the screen is left";
        EXPECT_LT(shown.rfind("\x1b_Ga=T"), deleted) << "no image after its deletion";
        // Every image is the one image id 1 in the one placement 1.
        for (size_t at = shown.find("\x1b_Ga=T"); at != std::string::npos;
             at = shown.find("\x1b_Ga=T", at + 1)) {
            const std::string keys = shown.substr(at, shown.find(';', at) - at);
            EXPECT_NE(keys.find(",i=1,p=1,"), std::string::npos) << keys;
        }
    }
}

// Left to choose, the demo asks the terminal; played as kitty, the test answers and gets kitty's
// image. No reply reaches the screen or the shell: the key that ends the run is all the shell
// gets, and a command typed right after runs alone.
TEST(TerminalOnPty, AutoAsksAndNoReplyReachesTheShell) {
    DemoOnPty demo("terminal", "--verbose");
    ASSERT_TRUE(support::WaitFor([&] {
        return demo.Pty().Output().find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c") !=
               std::string::npos;
    })) << demo.File("stderr");
    demo.Pty().Send("\x1b_Gi=31;OK\x1b\\\x1b[?62;22c");
    ASSERT_TRUE(support::WaitFor([&] {
        return demo.Pty().Output().find("\x1b_Ga=T,f=24") != std::string::npos;
    })) << demo.File("stderr");
    demo.Pty().Send("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    EXPECT_EQ(demo.File("key"), "q");
    EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
    ASSERT_TRUE(demo.ShellAnswers());
    const std::string shown = demo.Pty().Output();
    EXPECT_EQ(shown.find("Gi=31;OK"), std::string::npos) << "a reply was echoed";
    EXPECT_EQ(shown.find("62;22c"), std::string::npos) << "a reply was echoed";
    EXPECT_NE(demo.File("stderr").find("the terminal answered kitty's graphics query"),
              std::string::npos)
        << demo.File("stderr");
}

TEST(HeadlessFromAPipe, AHangUpEndsTheRunLikeTheOtherStops) {
    support::ScratchDir dir;
    dir.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const std::string keys = dir.PathOf("keys");
    ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0) << std::strerror(errno);
    // Read and write, so the open does not wait and the pipe stays open and silent.
    const int writer = open(keys.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome", "--video=headless"};
        options.WorkingDirectory = dir.Path();
        options.StdinPath = keys;
        support::BackgroundProcess demo(options);
        std::this_thread::sleep_for(700ms);
        ASSERT_FALSE(demo.HasEnded()) << "the run should wait for a key";
        ASSERT_EQ(kill(demo.Pid(), signal), 0);
        const support::ProcessResult ended = demo.WaitForEnd(20);
        EXPECT_FALSE(ended.TimedOut);
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    }
    close(writer);
}

} // namespace

// Taking the tty and giving it back (its settings, its signals, its writer), on a pseudo-terminal
// of the test's own.
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/tty_settings.h"
#include "platform/frontends/terminal/tty_writer.h"
#include "platform/pc/pc.h"
#include "platform/pc/stop_request.h"
#include "platform/pc/vga.h"
#include "tests/support/fake_frontend.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the test plays the terminal on the master side, the code under test gets
// the slave as its keyboard and screen.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        Resize(80, 24);
    }
    ~PseudoTerminal() {
        platform::GiveBackTty();
        close(slave_);
        close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Slave() const {
        return slave_;
    }

    // The size in cells the terminal tells: anything stty could set.
    void Resize(uint16_t columns, uint16_t rows) const {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &size), 0);
    }

    // Everything the terminal has been sent so far: what arrives until nothing more has for
    // waitMilliseconds.
    std::string Drain(int waitMilliseconds = 100) const {
        std::string bytes;
        pollfd in{master_, POLLIN, 0};
        while (poll(&in, 1, waitMilliseconds) > 0 && (in.revents & POLLIN) != 0) {
            char chunk[65536];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }

    void Type(std::string_view keys) const {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    termios Settings() const {
        termios t{};
        EXPECT_EQ(tcgetattr(slave_, &t), 0);
        return t;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

void ExpectSameSettings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_line, b.c_line);
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
    EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// A byte typed on the master reaches the slave's input a moment later.
bool WaitForInput(int fd) {
    pollfd in{fd, POLLIN, 0};
    return poll(&in, 1, 10'000) == 1;
}

bool Contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

size_t CountOf(const std::string& haystack, std::string_view needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// For a child that is to crash on purpose: no core file left behind.
void NoCoreFile() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// Runs body in a child process and returns its wait status.
template <typename Body> int StatusOfChild(Body body) {
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return 0;
    }
    if (child == 0) {
        NoCoreFile();
        body();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

// Each call a frame of its own that the compiler can neither drop nor turn into a loop; the end
// is never reached before the stack is.
size_t Recurse(size_t depth, size_t end) {
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth == end) {
        return 0;
    }
    return Recurse(depth + 1, end) + static_cast<size_t>(frame[depth % sizeof frame]);
}

bool SameStack(const stack_t& a, const stack_t& b) {
    return a.ss_sp == b.ss_sp && a.ss_size == b.ss_size && a.ss_flags == b.ss_flags;
}

TEST(Tty, TakesTheTerminalAndGivesEverythingBack) {
    PseudoTerminal pty;
    const termios before = pty.Settings();

    platform::TakeTty(pty.Slave(), pty.Slave());
    EXPECT_TRUE(platform::TtyTaken());
    const termios during = pty.Settings();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & IXON, 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    const std::string entered = pty.Drain();
    EXPECT_TRUE(Contains(entered, "\x1b[?1049h")) << "alternate screen";
    EXPECT_TRUE(Contains(entered, "\x1b[?25l")) << "cursor hidden";

    platform::GiveBackTty();
    EXPECT_FALSE(platform::TtyTaken());
    ExpectSameSettings(pty.Settings(), before);
    const std::string left = pty.Drain();
    EXPECT_TRUE(Contains(left, "\x1b[?25h")) << "cursor shown";
    EXPECT_TRUE(Contains(left, "\x1b[?1049l")) << "main screen back";

    // Once given back, giving back again and writing change nothing.
    platform::GiveBackTty();
    EXPECT_EQ(platform::WriteToTty("picture"), 7u);
    EXPECT_EQ(pty.Drain(), "");
    ExpectSameSettings(pty.Settings(), before);
}

// A farewell (kitty's deletion of its image) goes out on the way back, after a cancel that ends a
// half-sent escape code and before the screen is left; and on a stop of the job too.
TEST(Tty, TheFarewellGoesOutBeforeTheScreenIsLeft) {
    constexpr std::string_view Farewell = "\x1b_Ga=d,d=I,i=1,p=1,q=2\x1b\\";
    PseudoTerminal pty;
    platform::TakeTty(pty.Slave(), pty.Slave(), Farewell);
    pty.Drain();
    platform::GiveBackTty();
    const std::string left = pty.Drain();
    const size_t farewell = left.find("\x18" + std::string(Farewell));
    ASSERT_NE(farewell, std::string::npos) << "a cancel, then the farewell";
    EXPECT_LT(farewell, left.find("\x1b[?1049l")) << "before the main screen comes back";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        platform::TakeTty(pty.Slave(), pty.Slave(), Farewell);
        kill(getpid(), SIGTSTP);
        platform::GiveBackTty();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const std::string lent = pty.Drain();
    EXPECT_NE(lent.find(Farewell), std::string::npos) << "the image goes while the job is stopped";
    ASSERT_EQ(kill(child, SIGCONT), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Tty, AKeystrokeWaitsWithoutBeingRead) {
    PseudoTerminal pty;
    platform::TakeTty(pty.Slave(), pty.Slave());
    EXPECT_FALSE(platform::KeystrokeWaiting(pty.Slave()));
    pty.Type("\x03"); // Ctrl+C: a keystroke, not a signal
    ASSERT_TRUE(WaitForInput(pty.Slave()));
    EXPECT_TRUE(platform::KeystrokeWaiting(pty.Slave()));
    EXPECT_TRUE(platform::KeystrokeWaiting(pty.Slave()));
    platform::GiveBackTty();
}

// Everything waiting in the input queue of the descriptor, read without waiting for more.
std::string WaitingInput(int fd) {
    std::string bytes;
    pollfd in{fd, POLLIN, 0};
    while (poll(&in, 1, 100) == 1 && (in.revents & POLLIN) != 0) {
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

// A shell acts on a control character or an escape sequence at once (Ctrl+D ends it, an arrow
// recalls a command), so at the end of the run only a printable key stays for the next reader,
// the tty being the process's controlling terminal as it is in a shell.
TEST(Tty, OnlyAPrintableEndingKeyStaysInTheInputQueue) {
    struct Case {
        const char* name;
        std::string typed;
        std::string kept;
        // With only the keyboard taken, the signal keys still send their signals.
        bool signalKey = false;
    };
    const Case cases[] = {
        {"a letter", "x", "x"},
        {"a space", " ", " "},
        {"a letter and what follows it", "xy\x04", "x"},
        {"a letter beyond ASCII", "\xc3\xa9", "\xc3\xa9"},
        {"a character of three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"Ctrl+C", "\x03", "", true},
        {"Ctrl+D", "\x04", ""},
        {"Enter", "\r", ""},
        {"Delete", "\x7f", ""},
        {"Escape", "\x1b", ""},
        {"an arrow key", "\x1b[A", ""},
        {"Alt+x", "\x1bx", ""},
        {"a C1 control in UTF-8", "\xc2\x85", ""},
        {"half a character", "\xc3", ""},
    };
    for (const bool screen : {true, false}) {
        for (const Case& c : cases) {
            if (!screen && c.signalKey) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.name << (screen ? ", terminal" : ", keyboard"));
            PseudoTerminal pty;
            const int status = StatusOfChild([&] {
                if (setsid() < 0 || ioctl(pty.Slave(), TIOCSCTTY, 0) != 0) {
                    _exit(3);
                }
                if (screen) {
                    platform::TakeTty(pty.Slave(), pty.Slave());
                } else {
                    platform::TakeKeyboard(pty.Slave());
                }
                pty.Type(c.typed);
                if (!WaitForInput(pty.Slave())) {
                    _exit(4);
                }
                // The whole of what was typed is there before the run ends.
                usleep(50'000);
                platform::GiveBackTty();
                _exit(WaitingInput(pty.Slave()) == c.kept ? 0 : 1);
            });
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
}

TEST(Tty, ASlowTerminalNeverHoldsTheWriterAndLosesNothing) {
    PseudoTerminal pty;
    platform::TakeTty(pty.Slave(), pty.Slave());
    pty.Drain();
    std::string payload(1 << 20, ' ');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + i * 7 % 26);
    }
    // Nobody reads the terminal: it takes what fits and the call returns at once.
    std::string_view rest = payload;
    rest.remove_prefix(platform::WriteToTty(rest));
    // (How much more it takes a moment later depends on when the kernel moves bytes along.)
    EXPECT_FALSE(rest.empty());
    // Reading and writing by turns, every byte arrives, in order.
    std::string received;
    while (!rest.empty() || received.size() < payload.size()) {
        rest.remove_prefix(platform::WriteToTty(rest));
        const std::string got = pty.Drain(rest.empty() ? 1000 : 1);
        ASSERT_TRUE(!got.empty() || !rest.empty()) << "bytes lost after " << received.size();
        received += got;
    }
    EXPECT_TRUE(received == payload);
    platform::GiveBackTty();
}

TEST(Tty, AFaultGivesTheTerminalBackAndStillEndsTheProcess) {
    PseudoTerminal pty;
    const termios before = pty.Settings();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NoCoreFile();
        platform::TakeTty(pty.Slave(), pty.Slave());
        // An address the compiler cannot see through, in the page that is never mapped.
        volatile uintptr_t address = 16;
        *reinterpret_cast<volatile int*>(address) = 1;
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by the fault, or ended by the sanitizer's report of it: anything but a normal end.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectSameSettings(pty.Settings(), before);
    const std::string sent = pty.Drain();
    EXPECT_TRUE(Contains(sent, "\x1b[?1049l")) << "main screen back";
}

TEST(Tty, AStackOverflowGivesTheTerminalBackToo) {
    PseudoTerminal pty;
    const termios before = pty.Settings();
    const int status = StatusOfChild([&] {
        platform::TakeTty(pty.Slave(), pty.Slave());
        volatile size_t end = SIZE_MAX;
        Recurse(0, end);
    });
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectSameSettings(pty.Settings(), before);
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049l")) << "main screen back";
}

TEST(Tty, TheSignalStackIsThereWhileTheTerminalIsTaken) {
    PseudoTerminal pty;
    stack_t before{};
    ASSERT_EQ(sigaltstack(nullptr, &before), 0);
    platform::TakeTty(pty.Slave(), pty.Slave());
    stack_t during{};
    ASSERT_EQ(sigaltstack(nullptr, &during), 0);
    EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
    EXPECT_FALSE(SameStack(during, before)) << "a stack of the terminal's own";
    EXPECT_GE(during.ss_size, size_t{MINSIGSTKSZ});
    platform::GiveBackTty();
    stack_t after{};
    ASSERT_EQ(sigaltstack(nullptr, &after), 0);
    EXPECT_TRUE(SameStack(after, before)) << "the stack in place before is back";

    platform::TakeKeyboard(pty.Slave());
    ASSERT_EQ(sigaltstack(nullptr, &during), 0);
    EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
    platform::GiveBackTty();
    ASSERT_EQ(sigaltstack(nullptr, &after), 0);
    EXPECT_TRUE(SameStack(after, before));
}

TEST(Tty, TakesOnlyTheKeyboardAndGivesItBack) {
    PseudoTerminal pty;
    pty.Drain();
    const termios before = pty.Settings();
    platform::TakeKeyboard(pty.Slave());
    EXPECT_TRUE(platform::TtyTaken());
    const termios during = pty.Settings();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(during.c_lflag & ISIG, before.c_lflag & ISIG) << "the signal keys still signal";
    EXPECT_EQ(during.c_iflag & IXON, before.c_iflag & IXON);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    // Nothing reaches the screen, the picture's bytes included.
    EXPECT_EQ(platform::WriteToTty("picture"), 7u);
    pty.Type("k");
    ASSERT_TRUE(WaitForInput(pty.Slave()));
    EXPECT_TRUE(platform::KeystrokeWaiting(pty.Slave()));
    EXPECT_EQ(pty.Drain(), "") << "neither screen sequences nor the echo of the key";

    platform::TakeTty(pty.Slave(), pty.Slave());
    EXPECT_EQ(pty.Drain(), "") << "one terminal at a time";
    platform::GiveBackTty();
    EXPECT_FALSE(platform::TtyTaken());
    ExpectSameSettings(pty.Settings(), before);
    EXPECT_EQ(pty.Drain(), "");
}

TEST(Tty, NoKeyboardIsTakenFromWhatIsNoTerminal) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    platform::TakeKeyboard(ends[0]);
    EXPECT_FALSE(platform::TtyTaken());
    platform::GiveBackTty();
    close(ends[0]);
    close(ends[1]);
}

TEST(Tty, TheKeyboardComesBackOnEveryWayOut) {
    struct Case {
        int Signal;
        bool Stops; // ends the run through the normal shut-down; otherwise ends the process
    };
    const Case cases[] = {
        {SIGHUP, true},   {SIGTERM, true},    {SIGINT, true},    {SIGQUIT, false},
        {SIGABRT, false}, {SIGSEGV, false},   {SIGBUS, false},   {SIGFPE, false},
        {SIGILL, false},  {SIGPIPE, false},   {SIGUSR1, false},  {SIGUSR2, false},
        {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false},  {SIGXCPU, false},
        {SIGXFSZ, false}, {SIGTRAP, false},   {SIGSYS, false},   {SIGIO, false},
        {SIGPWR, false},  {SIGSTKFLT, false}, {SIGRTMIN, false}, {SIGRTMAX, false},
    };
    // How a child ends that returns from the signal without the stop it asks for.
    constexpr int Returned = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
#if defined(KALIDROME_TESTS_EMULATED)
        // qemu's user mode keeps this machine's last two real-time signals for itself, so it
        // never delivers the emulated program's SIGRTMAX - 1 and SIGRTMAX: an aarch64 kernel
        // would, and a native run tests them.
        if (c.Signal >= SIGRTMAX - 1) {
            std::printf("%s: not delivered under the emulator, not tested here\n",
                        strsignal(c.Signal));
            continue;
        }
#endif
        PseudoTerminal pty;
        pty.Drain();
        const termios before = pty.Settings();
        const int status = StatusOfChild([&] {
            platform::TakeKeyboard(pty.Slave());
            raise(c.Signal);
            // Only a stop signal returns here, with the settings already back.
            _exit(platform::StopSignal() == c.Signal && !platform::TtyTaken() ? 0 : Returned);
        });
        if (c.Stops) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else if (WIFEXITED(status)) {
            // A sanitizer that reports the signal first ends the process with a status of its own.
            EXPECT_NE(WEXITSTATUS(status), 0);
            EXPECT_NE(WEXITSTATUS(status), Returned);
        } else {
            // The signal itself ends the process, or the sanitizer it was handed on to aborts.
            EXPECT_TRUE(WIFSIGNALED(status) &&
                        (WTERMSIG(status) == c.Signal || WTERMSIG(status) == SIGABRT))
                << status;
        }
        ExpectSameSettings(pty.Settings(), before);
        EXPECT_EQ(pty.Drain(), "") << "the screen is left alone";
    }
}

TEST(TerminalFrontend, ShowsVideoMemoryAndReportsKeysThroughTheBios) {
    PseudoTerminal pty;
    const termios before = pty.Settings();
    platform::InstallFrontend(platform::MakeTerminalFrontend(pty.Slave(), pty.Slave(),
                                                             platform::ColourDepth::TrueColour));
    platform::BiosSetVideoMode(0x13);
    // Entry 1 of the default palette is the CGA blue, (0, 0, 42).
    std::memset(platform::PhysicalAddress(platform::VideoMemoryAddress), 1, 320 * 200);
    EXPECT_FALSE(platform::BiosKeystrokeWaiting());
    const std::string shown = pty.Drain();
    EXPECT_TRUE(Contains(shown, "\x1b[?1049h"));
    const std::string blue = "\x1b[38;2;0;0;170;48;2;0;0;170m\u2580";
    EXPECT_TRUE(Contains(shown, blue)) << shown.substr(0, 200);

    pty.Type("x");
    ASSERT_TRUE(WaitForInput(pty.Slave()));
    EXPECT_TRUE(platform::BiosKeystrokeWaiting());
    platform::BiosSetVideoMode(0x03);
    ExpectSameSettings(pty.Settings(), before);
    EXPECT_TRUE(Contains(pty.Drain(), "\x1b[?1049l"));
    char key = 0;
    EXPECT_EQ(read(pty.Slave(), &key, 1), 1);
    EXPECT_EQ(key, 'x');
    support::InstallFakeFrontend();
}

// stty can make a terminal claim 65535 x 65535 cells: the picture still fits in memory, at the
// size that shows every pixel, centred on the terminal.
TEST(TerminalFrontend, AHugeTerminalGetsTheLargestPictureCentred) {
    PseudoTerminal pty;
    pty.Resize(65535, 65535);
    platform::InstallFrontend(platform::MakeTerminalFrontend(pty.Slave(), pty.Slave(),
                                                             platform::ColourDepth::TrueColour));
    platform::BiosSetVideoMode(0x13);
    std::memset(platform::PhysicalAddress(platform::VideoMemoryAddress), 1, 320 * 200);
    constexpr size_t Cells = 320 * 120;
    std::string shown;
    // A refresh the terminal cannot take at once is finished by the polls after it.
    EXPECT_TRUE(support::WaitFor([&] {
        EXPECT_FALSE(platform::BiosKeystrokeWaiting());
        shown += pty.Drain(10);
        return CountOf(shown, "\u2580") >= Cells;
    }));
    platform::BiosSetVideoMode(0x03);
    shown += pty.Drain();
    const size_t end = shown.find("\x1b[?1049l");
    ASSERT_NE(end, std::string::npos) << "main screen back";
    const std::string picture = shown.substr(0, end);
    EXPECT_EQ(CountOf(picture, "\u2580"), Cells);
    // Left (65535 - 320) / 2 = 32607 and top (65535 - 120) / 2 = 32707, counted from 1.
    EXPECT_TRUE(Contains(picture, "\x1b[32708;32608H")) << "the top row";
    EXPECT_TRUE(Contains(picture, "\x1b[32827;32608H")) << "the bottom row";
    EXPECT_FALSE(Contains(picture, "\x1b[32828;")) << "nothing below the picture";
    EXPECT_FALSE(Contains(picture, "\x1b[32707;")) << "nothing above the picture";
    support::InstallFakeFrontend();
}

// A stop of the job from outside (kill -TSTP, as Ctrl+Z sends it in a shell, and SIGTTIN, SIGTTOU):
// while the job is stopped the shell has its screen and its settings back; SIGCONT takes the tty
// again, with the run's settings and a full redraw asked, and the run goes on. The handler writes
// nothing on the screen, which a refresh may have been half way through; the alternate screen
// comes back when the frame loop enters it again.
TEST(Tty, AStoppedJobLendsTheTtyAndTakesItBackWhenContinued) {
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        for (const bool screen : {true, false}) {
            SCOPED_TRACE(testing::Message() << strsignal(stop) << (screen ? ", terminal" : ""));
            PseudoTerminal pty;
            pty.Drain();
            const termios before = pty.Settings();
            int toParent[2];
            int toChild[2];
            ASSERT_EQ(pipe(toParent), 0);
            ASSERT_EQ(pipe(toChild), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A job of its own whose parent is outside it, as a shell's job is, so the kernel
                // stops it rather than dropping the stop.
                setpgid(0, 0);
                if (screen) {
                    platform::TakeTty(pty.Slave(), pty.Slave());
                } else {
                    platform::TakeKeyboard(pty.Slave());
                }
                const unsigned retakes = platform::TtyRetakes();
                kill(getpid(), stop);
                // Continued: the tty is the run's again.
                const char resumed =
                    platform::TtyTaken() && platform::TtyRetakes() == retakes + 1 ? 'y' : 'n';
                (void)!write(toParent[1], &resumed, 1);
                char go = 0;
                (void)!read(toChild[0], &go, 1);
                platform::EnterTtyAgain();
                (void)!write(toParent[1], &go, 1);
                (void)!read(toChild[0], &go, 1);
                platform::GiveBackTty();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status)) << status;
            EXPECT_EQ(WSTOPSIG(status), stop);
            ExpectSameSettings(pty.Settings(), before);
            const std::string lent = pty.Drain();
            if (screen) {
                EXPECT_TRUE(Contains(lent, "\x1b[?1049l")) << "main screen while stopped";
                EXPECT_TRUE(Contains(lent, "\x1b[?25h")) << "cursor shown while stopped";
            }

            ASSERT_EQ(kill(child, SIGCONT), 0);
            char resumed = 0;
            ASSERT_EQ(read(toParent[0], &resumed, 1), 1);
            EXPECT_EQ(resumed, 'y');
            const termios during = pty.Settings();
            EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the run's settings again";
            if (screen) {
                EXPECT_EQ(during.c_lflag & ISIG, 0u);
            }
            EXPECT_EQ(pty.Drain(), "") << "the continue wrote on the screen itself";
            ASSERT_EQ(write(toChild[1], "e", 1), 1);
            char entered = 0;
            ASSERT_EQ(read(toParent[0], &entered, 1), 1);
            const std::string retaken = pty.Drain();
            if (screen) {
                EXPECT_TRUE(Contains(retaken, "\x1b[?1049h")) << "alternate screen again";
            } else {
                EXPECT_EQ(retaken, "") << "only the keyboard was taken";
            }
            ASSERT_EQ(write(toChild[1], "g", 1), 1);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ExpectSameSettings(pty.Settings(), before);
            for (const int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
                close(fd);
            }
        }
    }
}

} // namespace

// Taking a terminal and giving it back, on a pseudo-terminal of the test's own.
#include "platform/frontends.h"
#include "platform/pc.h"
#include "platform/terminal.h"
#include "platform/terminal_tty.h"
#include "platform/vga.h"
#include "tests/support/fake_frontend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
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
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        ioctl(slave_, TIOCSWINSZ, &size);
    }
    ~PseudoTerminal() {
        platform::GiveBackTerminal();
        close(slave_);
        close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int Slave() const {
        return slave_;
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

TEST(TerminalTty, TakesTheTerminalAndGivesEverythingBack) {
    PseudoTerminal pty;
    const termios before = pty.Settings();

    platform::TakeTerminal(pty.Slave(), pty.Slave());
    EXPECT_TRUE(platform::TerminalTaken());
    const termios during = pty.Settings();
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & IXON, 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    const std::string entered = pty.Drain();
    EXPECT_TRUE(Contains(entered, "\x1b[?1049h")) << "alternate screen";
    EXPECT_TRUE(Contains(entered, "\x1b[?25l")) << "cursor hidden";

    platform::GiveBackTerminal();
    EXPECT_FALSE(platform::TerminalTaken());
    ExpectSameSettings(pty.Settings(), before);
    const std::string left = pty.Drain();
    EXPECT_TRUE(Contains(left, "\x1b[?25h")) << "cursor shown";
    EXPECT_TRUE(Contains(left, "\x1b[?1049l")) << "main screen back";

    // Once given back, giving back again and writing change nothing.
    platform::GiveBackTerminal();
    EXPECT_EQ(platform::WriteToTerminal("picture"), 7u);
    EXPECT_EQ(pty.Drain(), "");
    ExpectSameSettings(pty.Settings(), before);
}

TEST(TerminalTty, AKeystrokeWaitsWithoutBeingRead) {
    PseudoTerminal pty;
    platform::TakeTerminal(pty.Slave(), pty.Slave());
    EXPECT_FALSE(platform::KeystrokeWaiting(pty.Slave()));
    pty.Type("\x03"); // Ctrl+C: a keystroke, not a signal
    ASSERT_TRUE(WaitForInput(pty.Slave()));
    EXPECT_TRUE(platform::KeystrokeWaiting(pty.Slave()));
    EXPECT_TRUE(platform::KeystrokeWaiting(pty.Slave()));
    platform::GiveBackTerminal();
    char key = 0;
    ASSERT_EQ(read(pty.Slave(), &key, 1), 1) << "the key is still there for the next reader";
    EXPECT_EQ(key, '\x03');
}

TEST(TerminalTty, ASlowTerminalNeverHoldsTheWriterAndLosesNothing) {
    PseudoTerminal pty;
    platform::TakeTerminal(pty.Slave(), pty.Slave());
    pty.Drain();
    std::string payload(1 << 20, ' ');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + i * 7 % 26);
    }
    // Nobody reads the terminal: it takes what fits and the call returns at once.
    std::string_view rest = payload;
    rest.remove_prefix(platform::WriteToTerminal(rest));
    EXPECT_FALSE(rest.empty());
    EXPECT_EQ(platform::WriteToTerminal(rest), 0u) << "a full terminal takes nothing more";
    // Reading and writing by turns, every byte arrives, in order.
    std::string received;
    while (!rest.empty() || received.size() < payload.size()) {
        rest.remove_prefix(platform::WriteToTerminal(rest));
        const std::string got = pty.Drain(rest.empty() ? 1000 : 1);
        ASSERT_TRUE(!got.empty() || !rest.empty()) << "bytes lost after " << received.size();
        received += got;
    }
    EXPECT_TRUE(received == payload);
    platform::GiveBackTerminal();
}

TEST(TerminalTty, AFaultGivesTheTerminalBackAndStillEndsTheProcess) {
    PseudoTerminal pty;
    const termios before = pty.Settings();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::TakeTerminal(pty.Slave(), pty.Slave());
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

} // namespace

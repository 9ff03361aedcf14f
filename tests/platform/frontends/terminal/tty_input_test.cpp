// Draining the tty's input on the way back, on a pseudo-terminal of the test's own whose terminal
// side keeps sending.
#include "platform/frontends/terminal/tty_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The slave in the run's settings (no echo, one byte a read), the master sending from a thread of
// its own as a terminal pastes: as fast as the input queue takes it, with pauses where asked.
class PastingTerminal {
public:
    PastingTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(slave_, &raw);
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &raw);
    }
    ~PastingTerminal() {
        Stop();
        close(slave_);
        close(master_);
    }
    PastingTerminal(const PastingTerminal&) = delete;
    PastingTerminal& operator=(const PastingTerminal&) = delete;

    int Slave() const {
        return slave_;
    }

    // Sends the parts one after another, pausing between them; forever, when endless, the last
    // part over and over.
    void Send(std::vector<std::string> parts, std::chrono::milliseconds pause, bool endless) {
        sender_ = std::thread([this, parts = std::move(parts), pause, endless] {
            for (size_t i = 0; i < parts.size() && !stop_; ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(pause);
                }
                do {
                    SendWhole(parts[i]);
                } while (endless && i + 1 == parts.size() && !stop_);
            }
            done_ = true;
        });
    }
    bool Done() const {
        return done_;
    }
    void Stop() {
        stop_ = true;
        if (sender_.joinable()) {
            sender_.join();
        }
    }

    // What is waiting in the slave's input now and arrives within a moment.
    std::string Waiting() const {
        std::string bytes;
        pollfd in{slave_, POLLIN, 0};
        while (poll(&in, 1, 200) == 1 && (in.revents & POLLIN) != 0) {
            char chunk[4096];
            const ssize_t n = read(slave_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }

private:
    void SendWhole(std::string_view bytes) {
        while (!bytes.empty() && !stop_) {
            pollfd out{master_, POLLOUT, 0};
            if (poll(&out, 1, 20) != 1) {
                continue;
            }
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<size_t>(n));
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::thread sender_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
};

bool Never() {
    return false;
}

// The first byte is there when the run ends; the rest of the paste comes behind it.
void WaitForFirstByte(int fd) {
    pollfd in{fd, POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 10'000), 1);
}

TEST(TtyInput, APasteIsDrainedWholeAndOnlyAPrintableHeadStays) {
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::chrono::milliseconds pause;
        std::string kept;
    };
    const std::string big(100'000, 'x');
    const Case cases[] = {
        {"a key", {"q"}, 0ms, "q"},
        {"a long paste, then a command", {big + "\rtouch pasted\r"}, 0ms, "x"},
        {"a paste in pieces, each within the quiet interval", {big, big, big + "\r"}, 30ms, "x"},
        // A link may hold a marked paste back for longer than the quiet interval: its end marker
        // is waited for.
        {"a bracketed paste that pauses",
         {"\x1b[200~" + big, big + "\rtouch pasted\r\x1b[201~"},
         600ms,
         ""},
        {"a letter beyond ASCII and more", {"\xc3\xa9" + big}, 0ms, "\xc3\xa9"},
        {"Enter first", {"\r" + big}, 0ms, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PastingTerminal terminal;
        terminal.Send(c.parts, c.pause, false);
        WaitForFirstByte(terminal.Slave());
        platform::DrainTtyInput(terminal.Slave(), true, Never);
        EXPECT_TRUE(terminal.Done()) << "the drain ended before the paste did";
        terminal.Stop();
        // Without TIOCSTI (a kernel may refuse it) nothing at all is kept.
        const std::string waiting = terminal.Waiting();
        EXPECT_TRUE(waiting == c.kept || waiting.empty()) << waiting.substr(0, 40);
    }
}

// Input that never ends (a paste that keeps coming, a stuck key) holds the way back no longer
// than the drain's limit; a bracketed paste whose end never comes, likewise.
TEST(TtyInput, InputThatNeverEndsIsCutOff) {
    for (const char* start : {"", "\x1b[200~"}) {
        SCOPED_TRACE(*start != 0 ? "bracketed" : "plain");
        PastingTerminal terminal;
        terminal.Send({start, std::string(1000, 'y')}, 0ms, true);
        WaitForFirstByte(terminal.Slave());
        const Clock::time_point began = Clock::now();
        platform::DrainTtyInput(terminal.Slave(), false, Never);
        const auto took = Clock::now() - began;
        EXPECT_GE(took, std::chrono::milliseconds(platform::TtyInputDrainMilliseconds) - 50ms);
        EXPECT_LT(took, std::chrono::milliseconds(platform::TtyInputDrainMilliseconds) + 1500ms);
        EXPECT_FALSE(terminal.Done());
    }
}

std::atomic<bool> StopCame{false};

bool StopHasCome() {
    return StopCame.load();
}

// A stop signal during the drain ends it at once, even with the stop signals held, as they are on
// the way back.
TEST(TtyInput, AStopSignalCutsTheDrainShort) {
    PastingTerminal terminal;
    terminal.Send({"\x1b[200~", std::string(1000, 'y')}, 0ms, true);
    WaitForFirstByte(terminal.Slave());
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = [](int) { StopCame.store(true); };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &action, &before), 0);
    sigset_t held;
    sigset_t previous;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    const pthread_t self = pthread_self();
    std::atomic<Clock::rep> sent{0};
    std::thread stopper([self, &sent] {
        std::this_thread::sleep_for(300ms);
        sent = Clock::now().time_since_epoch().count();
        pthread_kill(self, SIGTERM);
    });
    platform::DrainTtyInput(terminal.Slave(), false, StopHasCome);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGTERM, &before, nullptr);
    EXPECT_TRUE(StopCame.load());
    // Without the stop the drain would go on to its limit, 1.7 s after the signal.
    const Clock::time_point stopped{Clock::duration(sent.load())};
    EXPECT_LT(ended - stopped, 1000ms);
    EXPECT_GE(ended, stopped);
}

} // namespace

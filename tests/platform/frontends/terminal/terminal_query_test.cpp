// Asking the terminal what it draws, on a pseudo-terminal whose terminal side the test plays:
// answering as kitty, as xterm as a VT340, as a plain terminal, or not at all.
#include "platform/frontends/terminal/terminal_query.h"
#include "tests/support/kitty_handovers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads what the program sends and, once both queries are in, writes the replies given (typed
// keys first, when given).
class AnsweringTerminal {
public:
    AnsweringTerminal(std::string typed, std::string replies)
        : AnsweringTerminal(std::move(typed), [replies](const std::string&) { return replies; }) {}
    // The replies made from everything received once both queries are in.
    AnsweringTerminal(std::string typed, std::function<std::string(const std::string&)> replies)
        : typed_(std::move(typed)), replies_(std::move(replies)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        tcgetattr(slave_, &before_);
        terminal_ = std::thread([this] { Play(); });
    }
    ~AnsweringTerminal() {
        stop_ = true;
        terminal_.join();
        close(slave_);
        close(master_);
    }
    AnsweringTerminal(const AnsweringTerminal&) = delete;
    AnsweringTerminal& operator=(const AnsweringTerminal&) = delete;

    int Slave() const {
        return slave_;
    }
    const termios& Before() const {
        return before_;
    }
    std::string Received() const {
        return received_;
    }

    // What is left in the slave's input for the run.
    std::string Waiting() const {
        std::string bytes;
        pollfd in{slave_, POLLIN, 0};
        termios raw = before_;
        raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
        raw.c_cc[VMIN] = 1;
        tcsetattr(slave_, TCSANOW, &raw);
        while (poll(&in, 1, 200) == 1 && (in.revents & POLLIN) != 0) {
            char chunk[256];
            const ssize_t n = read(slave_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<size_t>(n));
        }
        tcsetattr(slave_, TCSANOW, &before_);
        return bytes;
    }

private:
    void Play() {
        std::string seen;
        bool answered = false;
        while (!stop_) {
            pollfd in{master_, POLLIN, 0};
            if (poll(&in, 1, 20) == 1 && (in.revents & POLLIN) != 0) {
                char chunk[256];
                const ssize_t n = read(master_, chunk, sizeof chunk);
                if (n > 0) {
                    seen.append(chunk, static_cast<size_t>(n));
                    received_ = seen;
                }
            }
            if (!answered && seen.find("\x1b[c") != std::string::npos) {
                answered = true;
                const std::string all = typed_ + replies_(seen);
                if (!all.empty()) {
                    (void)!write(master_, all.data(), all.size());
                }
            }
        }
    }

    std::string typed_;
    std::function<std::string(const std::string&)> replies_;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    std::thread terminal_;
    std::atomic<bool> stop_{false};
    std::string received_;
};

TEST(TerminalQuery, EachTerminalIsKnownByItsAnswers) {
    struct Case {
        const char* Name;
        std::string Replies;
        bool Answered;
        bool Kitty;
        bool Sixel;
    };
    const Case cases[] = {
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, true, false},
        {"xterm as a VT340", "\x1b[?63;1;2;4;6;9;15;22c", true, false, true},
        {"a terminal whose first attribute is sixel", "\x1b[?4;62c", true, false, true},
        {"a plain terminal", "\x1b[?1;2c", true, false, false},
        {"a kitty reply that refuses", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", true, false,
         false},
        {"attribute 44 is no sixel", "\x1b[?62;44c", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        AnsweringTerminal terminal("", c.Replies);
        const Clock::time_point began = Clock::now();
        const platform::TerminalAnswers answers =
            platform::AskTerminal(terminal.Slave(), terminal.Slave(), 2000);
        EXPECT_LT(Clock::now() - began, 1500ms) << "the attributes' reply ends the wait";
        EXPECT_EQ(answers.Answered, c.Answered);
        EXPECT_EQ(answers.Kitty, c.Kitty);
        EXPECT_EQ(answers.Sixel, c.Sixel);
        EXPECT_EQ(terminal.Waiting(), "") << "no reply is left in the input";
        termios after{};
        tcgetattr(terminal.Slave(), &after);
        EXPECT_EQ(after.c_lflag, terminal.Before().c_lflag) << "the settings as they were";
        EXPECT_NE(terminal.Received().find("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"),
                  std::string::npos);
    }
}

// A terminal that answers nothing costs the timeout and no more.
TEST(TerminalQuery, ASilentTerminalCostsOnlyTheTimeout) {
    AnsweringTerminal terminal("", "");
    const Clock::time_point began = Clock::now();
    const platform::TerminalAnswers answers =
        platform::AskTerminal(terminal.Slave(), terminal.Slave(), 300);
    const auto took = Clock::now() - began;
    EXPECT_GE(took, 280ms);
    EXPECT_LT(took, 1000ms);
    EXPECT_FALSE(answers.Answered);
    EXPECT_FALSE(answers.Kitty || answers.Sixel);
}

// A key typed while the replies come is the run's, not the query's: it is put back (where the
// kernel allows TIOCSTI) and the replies are not.
TEST(TerminalQuery, AKeyTypedMeanwhileStaysAndNoReplyDoes) {
    AnsweringTerminal terminal("q", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c");
    const platform::TerminalAnswers answers =
        platform::AskTerminal(terminal.Slave(), terminal.Slave(), 2000);
    EXPECT_TRUE(answers.Kitty);
    const std::string waiting = terminal.Waiting();
    EXPECT_TRUE(waiting == "q" || waiting.empty()) << waiting;
}

std::string FromBase64(std::string_view text) {
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || c == 0 || at == nullptr) {
            break;
        }
        bits = bits << 6 | static_cast<uint32_t>(at - digits);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return bytes;
}

// The path in the file system of the probe of this id that the query names: a shared memory
// object's name is under /dev/shm, a file's is its path. Empty when there is no such probe.
std::string ProbePath(const std::string& seen, int id) {
    const std::string start = "\x1b_Gi=" + std::to_string(id) + ",";
    const size_t at = seen.find(start);
    if (at == std::string::npos) {
        return "";
    }
    const size_t semicolon = seen.find(';', at);
    const size_t end = seen.find("\x1b\\", at);
    const std::string keys = seen.substr(at, semicolon - at);
    const std::string name = FromBase64(seen.substr(semicolon + 1, end - semicolon - 1));
    return keys.find(",t=s,") != std::string::npos ? "/dev/shm" + name : name;
}

// Whether the probe holds the one black pixel of a 1x1 image.
bool HoldsOneBlackPixel(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char bytes[8];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    return n == 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0;
}

// With the probes asked for, a terminal on this machine that reads each (and removes it, as the
// protocol has it) is told apart from one that cannot read it (another machine) and from one that
// reads it but leaves it; whatever the answer, no probe is left behind.
TEST(TerminalQuery, ProbesOfSharedMemoryAndFilesShowATerminalOnThisMachine) {
    enum class Reads { AndRemoves, AndLeaves, Nothing };
    struct Case {
        const char* Name;
        Reads Shm;
        Reads File;
        bool SharedMemory;
        bool TemporaryFile;
    };
    const Case cases[] = {
        {"kitty here", Reads::AndRemoves, Reads::AndRemoves, true, true},
        {"kitty elsewhere", Reads::Nothing, Reads::Nothing, false, false},
        {"files only", Reads::Nothing, Reads::AndRemoves, false, true},
        {"reads but leaves them", Reads::AndLeaves, Reads::AndLeaves, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        bool shmHeld = false;
        bool fileHeld = false;
        AnsweringTerminal terminal("", [&](const std::string& seen) {
            std::string replies;
            const auto play = [&](int id, Reads reads, bool& held) {
                const std::string path = ProbePath(seen, id);
                held = HoldsOneBlackPixel(path);
                if (reads == Reads::Nothing || !held) {
                    replies += "\x1b_Gi=" + std::to_string(id) +
                               ";EBADF:Failed to open file for graphics transmission\x1b\\";
                    return;
                }
                if (reads == Reads::AndRemoves) {
                    unlink(path.c_str());
                }
                replies += "\x1b_Gi=" + std::to_string(id) + ";OK\x1b\\";
            };
            play(32, c.Shm, shmHeld);
            play(33, c.File, fileHeld);
            return replies + "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
        });
        const platform::TerminalAnswers answers =
            platform::AskTerminal(terminal.Slave(), terminal.Slave(), 2000, true);
        EXPECT_TRUE(shmHeld) << "the shared memory probe holds a 1x1 image";
        EXPECT_TRUE(fileHeld) << "the file probe holds a 1x1 image";
        EXPECT_TRUE(answers.Kitty);
        EXPECT_EQ(answers.SharedMemory, c.SharedMemory);
        EXPECT_EQ(answers.TemporaryFile, c.TemporaryFile);
        EXPECT_EQ(support::KittyHandoversLeftBehind(), std::vector<std::string>{});
        EXPECT_EQ(terminal.Waiting(), "") << "no reply is left in the input";
        const std::string received = terminal.Received();
        EXPECT_LT(received.find("\x1b_Gi=33,"), received.find("\x1b[c"))
            << "the probes before the attributes";
    }
}

// Without the probes asked for, none is made.
TEST(TerminalQuery, NoProbeUnlessAskedFor) {
    AnsweringTerminal terminal("", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c");
    const platform::TerminalAnswers answers =
        platform::AskTerminal(terminal.Slave(), terminal.Slave(), 2000);
    EXPECT_TRUE(answers.Kitty);
    EXPECT_FALSE(answers.SharedMemory || answers.TemporaryFile);
    EXPECT_EQ(terminal.Received().find("\x1b_Gi=32"), std::string::npos);
    EXPECT_EQ(terminal.Received().find("\x1b_Gi=33"), std::string::npos);
}

} // namespace

// Asking the terminal what it draws, on a pseudo-terminal whose terminal side the test plays:
// answering as kitty, as xterm as a VT340, as a plain terminal, or not at all.
#include "platform/frontends/terminal/terminal_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

// Reads what the program sends and, once both queries are in, writes the replies given (typed
// keys first, when given).
class AnsweringTerminal {
public:
    AnsweringTerminal(std::string typed, std::string replies)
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
                const std::string all = typed_ + replies_;
                if (!all.empty()) {
                    (void)!write(master_, all.data(), all.size());
                }
            }
        }
    }

    std::string typed_;
    std::string replies_;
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

} // namespace

// Emptying the tty's input on the way back: the key that ended the run kept, a paste drained.
//
// The kernel holds only about 4 KB of a tty's input; the rest of a long paste waits in the
// terminal (or tmux, or sshd) until there is room, and arrives as the queue is read. Emptying the
// queue once, as the run ends, would let that rest reach the shell, which runs every line of it.
// So the drain reads on until the terminal has nothing more to send.
#include "platform/frontends/terminal/tty_input.h"

#include "platform/frontends/terminal/tty_signals.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The bytes of the character that begins the input, when it is one a shell would only insert:
// printable ASCII, or a whole UTF-8 character beyond it. 0 for a control character, an escape
// sequence (which begins with ESC) or a broken character.
size_t PrintableKeyLength(const uint8_t* bytes, size_t count) {
    if (count == 0) {
        return 0;
    }
    const uint8_t first = bytes[0];
    if (first >= 0x20 && first < 0x7F) {
        return 1;
    }
    size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (count < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The C1 controls, U+0080..U+009F, are control characters too.
    if (first == 0xC2 && bytes[1] < 0xA0) {
        return 0;
    }
    return length;
}

// Whether the input is inside a bracketed paste: its start marker seen and its end not yet. The
// markers may be split across reads, so the last bytes seen are kept.
class PasteMarks {
public:
    void Feed(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            for (size_t k = 0; k + 1 < last_.size(); ++k) {
                last_[k] = last_[k + 1];
            }
            last_.back() = static_cast<char>(bytes[i]);
            const std::string_view seen(last_.data(), last_.size());
            if (seen == Start) {
                open_ = true;
            } else if (seen == End) {
                open_ = false;
            }
        }
    }
    bool Open() const {
        return open_;
    }

private:
    static constexpr std::string_view Start = "\x1b[200~";
    static constexpr std::string_view End = "\x1b[201~";
    static_assert(Start.size() == End.size());
    std::array<char, Start.size()> last_{};
    bool open_ = false;
};

// clock_gettime is async-signal-safe; steady_clock is not promised to be.
int64_t NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

void DrainTtyInput(int input, bool keepKey, bool (*giveUp)()) {
    // Up to a character of four bytes from the head of the input: the key that ended the run.
    std::array<uint8_t, 4> head{};
    size_t headCount = 0;
    PasteMarks paste;
    const int64_t end = NowMilliseconds() + TtyInputDrainMilliseconds;
    for (;;) {
        const int64_t left = end - NowMilliseconds();
        if (left <= 0) {
            break;
        }
        const int wait = static_cast<int>(
            paste.Open() || left < TtyInputQuietMilliseconds ? left : TtyInputQuietMilliseconds);
        const int events = WaitForTty(input, POLLIN, wait);
        if (events < 0 && errno == EINTR && !giveUp()) {
            continue;
        }
        if (events <= 0 || (events & POLLIN) == 0) {
            break;
        }
        uint8_t chunk[4096];
        const ssize_t n = read(input, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR && !giveUp()) {
                continue;
            }
            break;
        }
        for (ssize_t i = 0; i < n && headCount < head.size(); ++i) {
            head[headCount++] = chunk[i];
        }
        paste.Feed(chunk, static_cast<size_t>(n));
    }
    // Whatever came since the last read, when the drain was cut short.
    tcflush(input, TCIFLUSH);
    const size_t keep = keepKey ? PrintableKeyLength(head.data(), headCount) : 0;
    for (size_t i = 0; i < keep; ++i) {
        ioctl(input, TIOCSTI, &head[i]);
    }
}

} // namespace platform

// Asking the terminal what it can draw: kitty's graphics query and the primary device attributes.
#include "platform/frontends/terminal/terminal_query.h"

#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/tty_signals.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view Query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
constexpr std::string_view KittyReply = "\x1b_Gi=31;";
constexpr std::string_view SharedMemoryReply = "\x1b_Gi=32;";
constexpr std::string_view FileReply = "\x1b_Gi=33;";
constexpr std::string_view AttributesReply = "\x1b[?";
// More than all replies together; what a user types meanwhile beyond it is left in the queue.
constexpr size_t MostReplyBytes = 1024;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Where the device attributes' reply ends (one past its 'c'), or npos while it is incomplete.
size_t AttributesEnd(const std::string& bytes, size_t& start) {
    for (size_t at = bytes.find(AttributesReply); at != std::string::npos;
         at = bytes.find(AttributesReply, at + 1)) {
        size_t i = at + AttributesReply.size();
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
            ++i;
        }
        if (i < bytes.size() && bytes[i] == 'c') {
            start = at;
            return i + 1;
        }
    }
    return std::string::npos;
}

} // namespace

TerminalAnswers AskTerminal(int input, int output, int timeoutMilliseconds, bool probeMedia) {
    TerminalAnswers answers;
    termios saved{};
    if (isatty(input) != 1 || isatty(output) != 1 || tcgetattr(input, &saved) != 0) {
        return answers;
    }
    StopSignalsHeld held;
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(input, TCSANOW, &quiet);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // The probes go first, so that the device attributes' reply still comes after every other.
    std::string asked;
    if (probeMedia) {
        const uint8_t black[3] = {0, 0, 0};
        std::string payload;
        if (HandOverToKitty(KittyHandover::SharedMemoryProbe, KittyMedium::SharedMemory, black,
                            sizeof black, payload)) {
            asked += "\x1b_Gi=32,s=1,v=1,a=q,t=s,f=24;" + payload + "\x1b\\";
        }
        if (HandOverToKitty(KittyHandover::FileProbe, KittyMedium::TemporaryFile, black,
                            sizeof black, payload)) {
            asked += "\x1b_Gi=33,s=1,v=1,a=q,t=t,f=24;" + payload + "\x1b\\";
        }
    }
    asked += Query;
    std::string_view query = asked;
    while (!query.empty()) {
        pollfd out{output, POLLOUT, 0};
        if (poll(&out, 1, MillisecondsLeft(end)) != 1) {
            break;
        }
        const ssize_t n = write(output, query.data(), query.size());
        if (n > 0) {
            query.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    std::string bytes;
    size_t attributesStart = 0;
    size_t attributesEnd = std::string::npos;
    while (query.empty() && attributesEnd == std::string::npos && bytes.size() < MostReplyBytes) {
        pollfd in{input, POLLIN, 0};
        if (poll(&in, 1, MillisecondsLeft(end)) != 1 || (in.revents & POLLIN) == 0) {
            break;
        }
        char chunk[256];
        const ssize_t n = read(input, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
        attributesEnd = AttributesEnd(bytes, attributesStart);
    }
    // The replies out of what came; the rest was typed.
    std::string typed = bytes;
    if (attributesEnd != std::string::npos) {
        answers.Answered = true;
        const size_t first = attributesStart + AttributesReply.size();
        std::string attributes(1, ';');
        attributes.append(bytes, first, attributesEnd - 1 - first);
        attributes.push_back(';');
        answers.Sixel = attributes.find(";4;") != std::string::npos;
        typed.erase(attributesStart, attributesEnd - attributesStart);
    }
    // A reply to the graphics query of an id: taken out of typed; whether it said OK.
    const auto reply = [&](std::string_view start, bool& ok) {
        const size_t at = typed.find(start);
        const size_t close = at == std::string::npos ? at : typed.find("\x1b\\", at);
        if (close != std::string::npos) {
            answers.Answered = true;
            ok = typed.compare(at + start.size(), 2, "OK") == 0;
            typed.erase(at, close + 2 - at);
        }
    };
    reply(KittyReply, answers.Kitty);
    reply(SharedMemoryReply, answers.SharedMemory);
    reply(FileReply, answers.TemporaryFile);
    // A terminal that read a probe but left it would leave every later object too.
    answers.SharedMemory =
        answers.SharedMemory && KittyHandoverGone(KittyHandover::SharedMemoryProbe);
    answers.TemporaryFile = answers.TemporaryFile && KittyHandoverGone(KittyHandover::FileProbe);
    RemoveKittyHandover(KittyHandover::SharedMemoryProbe);
    RemoveKittyHandover(KittyHandover::FileProbe);
    for (const char c : typed) {
        ioctl(input, TIOCSTI, &c);
    }
    tcsetattr(input, TCSANOW, &saved);
    return answers;
}

} // namespace platform

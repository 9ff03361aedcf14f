// Running code that may end the process, in the test's own process: the exit comes back here.
#include "tests/support/fatal_stop.h"

#include "platform/pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace support {

namespace {

struct ProcessExit {
    uint8_t Status;
};

[[noreturn]] void ThrowExit(uint8_t status) {
    throw ProcessExit{status};
}

// A file to point standard output at, and the way to read back what was written to it.
struct Sink {
    int WriteEnd = -1;
    int ReadEnd = -1;
};

Sink OpenFileSink() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        throw std::runtime_error("cannot create a file for standard output");
    }
    const int descriptor = dup(fileno(file));
    std::fclose(file);
    return {descriptor, dup(descriptor)};
}

Sink OpenTerminalSink() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        throw std::runtime_error("cannot open the pseudo-terminal's device");
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    return {slave, master};
}

// Points file descriptor 1 at the sink until the end of the scope.
class CapturedStdout {
public:
    explicit CapturedStdout(StdoutTarget target)
        : sink_(target == StdoutTarget::File ? OpenFileSink() : OpenTerminalSink()),
          terminal_(target == StdoutTarget::Terminal), saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        dup2(sink_.WriteEnd, STDOUT_FILENO);
    }

    ~CapturedStdout() {
        Restore();
        if (sink_.WriteEnd >= 0) {
            close(sink_.WriteEnd);
        }
        close(sink_.ReadEnd);
    }

    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string Text() {
        Restore();
        if (terminal_) {
            // With the device side closed the master reads what is waiting, then reports the
            // hang-up, so nothing written is missed and nothing blocks.
            close(sink_.WriteEnd);
            sink_.WriteEnd = -1;
        } else {
            lseek(sink_.ReadEnd, 0, SEEK_SET);
        }
        std::string text;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(sink_.ReadEnd, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(got));
        }
        return text;
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    Sink sink_;
    bool terminal_;
    int saved_;
};

} // namespace

StopOutcome RunCatchingExit(const std::function<void()>& body, StdoutTarget target) {
    StopOutcome outcome;
    CapturedStdout captured(target);
    platform::SetExitHandler(ThrowExit);
    try {
        body();
    } catch (const ProcessExit& exit) {
        outcome.Stopped = true;
        outcome.Status = exit.Status;
    } catch (...) {
        platform::SetExitHandler(nullptr);
        throw;
    }
    platform::SetExitHandler(nullptr);
    outcome.Stdout = captured.Text();
    return outcome;
}

} // namespace support

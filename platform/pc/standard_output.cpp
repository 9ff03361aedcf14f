// Standard output, where the fatal-error report goes.
#include "platform/pc/pc.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A reader that has gone away must not turn the report into death by SIGPIPE: the exit status is
// part of the report. The signal is held back for the write and any that it raised is taken off.
class HeldBrokenPipe {
public:
    HeldBrokenPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &saved_) == 0;
    }

    ~HeldBrokenPipe() {
        if (!held_) {
            return;
        }
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }

    HeldBrokenPipe(const HeldBrokenPipe&) = delete;
    HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

private:
    sigset_t pipe_{};
    sigset_t saved_{};
    bool held_ = false;
    bool wasPending_ = false;
};

} // namespace

void WriteStandardOutput(const char* text, size_t length) {
    const HeldBrokenPipe held;
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// DOS asks whether the handle is a device: the console, but also NUL and the other character
// devices.
bool StandardOutputIsDevice() {
    struct stat info {};
    return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace platform

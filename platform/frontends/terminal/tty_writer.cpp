// Writing to the tty's screen: non-blocking for the picture, patient but bounded on the way back.
//
// The way back may run in a signal handler, so it uses only async-signal-safe calls (write, poll,
// fcntl) on descriptors opened in advance.
#include "platform/frontends/terminal/tty_writer.h"

#include "platform/frontends/terminal/tty_settings.h"
#include "platform/frontends/terminal/tty_signals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// On the way back a full tty gets this long to take the leaving sequence, then it is dropped.
constexpr int LeaveWaits = 20;
constexpr int LeaveWaitMilliseconds = 50;

int Output = -1;
int OutputFlags = 0;
// The descriptor the bytes go through: our own non-blocking one, or Output itself.
int Writer = -1;
bool OwnWriter = false;

} // namespace

void OpenTtyWriter(int output) {
    Output = output;
    const int flags = fcntl(output, F_GETFL);
    OutputFlags = flags >= 0 ? flags : 0;
    OwnWriter = false;
    Writer = output;
    if (isatty(output) == 1) {
        const char* name = ttyname(output);
        const int fd =
            name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd >= 0) {
            Writer = fd;
            OwnWriter = true;
        }
    }
}

void CloseTtyWriter() {
    if (OwnWriter) {
        close(Writer);
        OwnWriter = false;
    }
    Writer = -1;
}

void WriteAllToTty(std::string_view bytes) {
    if (Writer < 0) {
        return;
    }
    if (!OwnWriter) {
        fcntl(Output, F_SETFL, OutputFlags);
    }
    int waits = 0;
    while (!bytes.empty()) {
        const ssize_t n = write(Writer, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < LeaveWaits) {
            pollfd out{Writer, POLLOUT, 0};
            poll(&out, 1, LeaveWaitMilliseconds);
        } else {
            return;
        }
    }
}

size_t WriteToTty(std::string_view bytes) {
    StopSignalsHeld held;
    if (!TtyTaken() || Writer < 0 || bytes.empty()) {
        return bytes.size();
    }
    if (!OwnWriter) {
        fcntl(Output, F_SETFL, OutputFlags | O_NONBLOCK);
    }
    ssize_t n = 0;
    do {
        n = write(Writer, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (!OwnWriter) {
        fcntl(Output, F_SETFL, OutputFlags);
    }
    if (n >= 0) {
        return static_cast<size_t>(n);
    }
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : bytes.size();
}

} // namespace platform

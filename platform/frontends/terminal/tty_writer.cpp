// Writing to the tty's screen: non-blocking for the picture, patient on the way in and back.
//
// The way back may run in a signal handler, so it uses only async-signal-safe calls (write,
// ppoll, fcntl) on descriptors opened in advance.
#include "platform/frontends/terminal/tty_writer.h"

#include "platform/frontends/terminal/tty_settings.h"
#include "platform/frontends/terminal/tty_signals.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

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

// The descriptor is non-blocking (our own, or output for the length of the call), so that the
// wait for room is a ppoll that a stop signal interrupts: a blocking write would be restarted
// after the handler and wait on.
bool WriteAllToTty(std::string_view bytes, bool (*giveUp)()) {
    if (Writer < 0) {
        return bytes.empty();
    }
    if (!OwnWriter) {
        fcntl(Output, F_SETFL, OutputFlags | O_NONBLOCK);
    }
    while (!bytes.empty()) {
        const ssize_t n = write(Writer, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (giveUp()) {
                break;
            }
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        const int events = WaitForTty(Writer, POLLOUT, -1);
        if (events < 0 ? errno != EINTR || giveUp() : (events & POLLOUT) == 0) {
            break;
        }
    }
    if (!OwnWriter) {
        fcntl(Output, F_SETFL, OutputFlags);
    }
    return bytes.empty();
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

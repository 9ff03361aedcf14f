// The signals that give the tty back, on a signal stack of their own.
#pragma once

#include <csignal>

namespace platform {

// From here on, until ReleaseTtySignals: SIGINT, SIGTERM and SIGHUP give the tty back at once and
// then end the run through the normal shut-down (the handler installed before is called, or else
// the stand-in PC is asked to stop), and a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGQUIT) gives it back and then takes its course under the action installed before. The
// handlers run on an alternate signal stack of their own, so that a stack overflow gives the tty
// back too. A signal already ignored (nohup's SIGHUP) stays ignored.
void CatchTtySignals();

// Puts back the actions and the signal stack that were in place before CatchTtySignals; an action
// someone installed after ours is theirs to keep.
void ReleaseTtySignals();

// Waits as poll(2) does for events on fd, at most timeoutMilliseconds (-1: as long as it takes),
// with SIGINT, SIGTERM and SIGHUP let through for the length of the wait even where the caller
// holds them (StopSignalsHeld, or a handler's own mask), so that a later stop cuts the wait
// short: -1 with errno EINTR then. Returns the events that came (poll's revents, never 0), 0 when
// the time ran out, or -1. Async-signal-safe.
int WaitForTty(int fd, short events, int timeoutMilliseconds);

// Holds SIGINT, SIGTERM and SIGHUP while in scope, so their handler never runs between a check
// that the tty is still taken and the write that relies on it.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

} // namespace platform

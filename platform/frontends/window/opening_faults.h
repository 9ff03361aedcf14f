// The faults that a display server gone while the window opens causes inside the libraries that
// open it, taken for what they are: the display lost.
#pragma once

#include <csignal>

namespace platform {

// For the window's thread, around the opening of the window, while the display is watched
// (display_watch.h): a SIGSEGV or SIGBUS on this thread once the watched server has gone leaves
// the thread parked in its handler for good, holding whatever locks the libraries held, and marks
// it so; the frame loop then ends the run for the lost display. Any other fault, on any thread,
// takes its course under the action that was in place before.
class OpeningFaultGuard {
public:
    OpeningFaultGuard();
    ~OpeningFaultGuard();
    OpeningFaultGuard(const OpeningFaultGuard&) = delete;
    OpeningFaultGuard& operator=(const OpeningFaultGuard&) = delete;

private:
    sigset_t mask_{};
};

// Whether the window's thread was parked so. Any thread may ask.
bool OpeningFaultedOnLostDisplay();

} // namespace platform

// The display's refreshes as an X server counts them, for a window whose picture SDL cannot put on
// screen in step with them (the window's own memory through XShm, or OpenGL without a swap
// interval).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct xcb_connection_t;
struct xcb_special_event;

namespace platform {

// The X server's Present extension numbers every refresh of the monitor a window is on (its MSC)
// and tells a client when the next one begins. A connection of the clock's own carries that talk,
// so SDL's connection and its events are never touched, and a server that stops answering only
// makes WaitForRefresh time out. Used by the window's thread alone.
class RefreshClock {
public:
    RefreshClock() = default;
    ~RefreshClock();
    RefreshClock(const RefreshClock&) = delete;
    RefreshClock& operator=(const RefreshClock&) = delete;

    // Starts counting the refreshes of the monitor the window (an X window id) is on, on the
    // display named (XDisplayString's form). Empty on success, else why the server cannot count
    // them (no Present extension, for one).
    std::string Open(const std::string& display, uint32_t window);
    void Close();
    // False after a failed Open, after Close, and once the clock's connection has failed.
    bool IsOpen() const {
        return connection_ != nullptr;
    }

    // Waits, at most limit, for the next refresh to begin; true with its number when one did. The
    // refresh after the one last seen is asked for as soon as that one is seen, so one that began
    // while the caller was busy is answered at once, not skipped.
    bool WaitForRefresh(std::chrono::milliseconds limit, uint64_t& refresh);

private:
    void AskForNextRefresh();

    xcb_connection_t* connection_ = nullptr;
    xcb_special_event* events_ = nullptr;
    uint32_t window_ = 0;
    uint32_t eventId_ = 0;
    // Whether a refresh was asked for and its notice not yet read.
    bool asked_ = false;
    uint32_t serial_ = 0;
};

} // namespace platform

// The window's display: the ways it can fail under the window, and how the run ends for each.
//
// Xlib reports a lost connection through its fatal I/O error handler, which by default exits the
// process; the exit handlers would then ask SDL to close the window on the dead connection, which
// never returns. So the handler here marks the display lost first, and everything that would
// touch it checks that mark.
//
// A Wayland compositor that ends shows as an error kept on the connection, which the window's
// thread looks at after reading its events; the run then ends the same way.
//
// The handler runs on the window's thread, holding the display's lock for good, and the libraries'
// exit-time clean-up waits for that lock: the run can only end on that thread. So the handler
// waits for the frame loop to stop where it stands (it does, at its next keyboard poll), and then
// ends the run itself.
#include "platform/frontends/window/display_guard.h"

#include "platform/frontends/window/display_watch.h"
#include "platform/frontends/window/opening_faults.h"
#include "platform/pc/pc.h"
#include "platform/pc/quoted_text.h"
#include "platform/pc/stop_request.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> Lost{false};
// Said once, by whichever thread sees the loss first.
std::atomic<bool> LossTold{false};
std::atomic<bool> FrameLoopHeld{false};
std::atomic<bool> Destroyed{false};
Display* GuardedDisplay = nullptr;
// The window's Wayland connection, when it is on Wayland.
wl_display* GuardedCompositor = nullptr;
Window GuardedWindow = 0;
XErrorHandler PreviousErrorHandler = nullptr;

// GLX numbers its errors from the extension's first error code: a drawable (2), a current window
// (5), a current drawable (11) or a window (12) that no longer exists. A destroyed window can be
// reported this way, by the buffer swap, before its DestroyNotify is read.
int GlxMajorOpcode = -1;
int GlxFirstError = -1;
constexpr int GlxBadDrawable = 2;
constexpr int GlxBadCurrentWindow = 5;
constexpr int GlxBadCurrentDrawable = 11;
constexpr int GlxBadWindow = 12;

bool IsGlxErrorAboutAGoneWindow(const XErrorEvent& error) {
    if (GlxMajorOpcode < 0 || error.request_code != GlxMajorOpcode) {
        return false;
    }
    const int code = static_cast<int>(error.error_code) - GlxFirstError;
    return code == GlxBadDrawable || code == GlxBadCurrentWindow || code == GlxBadCurrentDrawable ||
           code == GlxBadWindow;
}

// The one line said for a lost display, by the thread that saw the loss first; false on any other,
// which leaves the run's end to that one.
bool TellLoss(const char* name) {
    if (LossTold.exchange(true)) {
        return false;
    }
    std::fprintf(stderr, "kalidrome: %s\n", LostDisplayReason(name).c_str());
    return true;
}

[[noreturn]] void WaitForTheEnd() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Ends the run for a display that is gone, from the window's thread: one line, and once the frame
// loop holds, status 1. This must not return.
[[noreturn]] void EndForLostDisplay(const char* name) {
    if (!TellLoss(name)) {
        WaitForTheEnd();
    }
    Lost.store(true);
    while (!FrameLoopHeld.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ExitProcess(1);
}

// Xlib's fatal I/O error: the connection is gone.
int OnLostConnection(Display*) {
    EndForLostDisplay(std::getenv("DISPLAY"));
}

// Once another client has destroyed the window, whatever SDL still asks about it fails with
// BadWindow or BadDrawable (or GLX's errors about its drawable): none of those ends the run.
int OnXError(Display* display, XErrorEvent* error) {
    const bool aboutWindow = (error->resourceid == GuardedWindow &&
                              (error->error_code == BadWindow || error->error_code == BadDrawable ||
                               error->error_code == BadMatch)) ||
                             IsGlxErrorAboutAGoneWindow(*error);
    if (aboutWindow) {
        Destroyed.store(true);
    }
    if (aboutWindow || Destroyed.load()) {
        return 0;
    }
    return PreviousErrorHandler != nullptr ? PreviousErrorHandler(display, error) : 0;
}

} // namespace

std::string LostDisplayReason(const char* name) {
    return "the connection to the display " + QuotedForMessage(name != nullptr ? name : "") +
           " was lost";
}

void WatchForLostDisplay() {
    XSetIOErrorHandler(OnLostConnection);
}

void GuardDisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        return;
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        GuardedCompositor = info.info.wl.display;
        return;
    }
    if (info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    GuardedDisplay = info.info.x11.display;
    GuardedWindow = info.info.x11.window;
    int firstEvent = 0;
    if (XQueryExtension(GuardedDisplay, "GLX", &GlxMajorOpcode, &firstEvent, &GlxFirstError) ==
        False) {
        GlxMajorOpcode = -1;
    }
    // Again: SDL may have put a handler of its own in place while it opened the window.
    WatchForLostDisplay();
    if (PreviousErrorHandler == nullptr) {
        PreviousErrorHandler = XSetErrorHandler(OnXError);
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void CheckCompositor() {
    if (GuardedCompositor == nullptr) {
        return;
    }
    // libwayland keeps the first error on the connection for good: a compositor that ended, or
    // closed the connection, shows here once anything has tried to read from it. SDL's event
    // pump hands the connection to libdecor first, whose dispatch waits for the default queue to
    // be empty, and on a failed connection libwayland no longer empties it: events read there by
    // another reader (a present waiting on a queue of its own) before the failure would keep
    // the window's thread in libdecor for good. So they are handled now, while it still can.
    if (wl_display_get_error(GuardedCompositor) != 0 ||
        wl_display_dispatch_pending(GuardedCompositor) < 0) {
        EndForLostDisplay(std::getenv("WAYLAND_DISPLAY"));
    }
}

bool DisplayLost() {
    return Lost.load();
}

void HoldForLostDisplay() {
    FrameLoopHeld.store(true);
    WaitForTheEnd();
}

bool DisplayGoneWhileOpening() {
    return WatchedDisplayGone() || OpeningFaultedOnLostDisplay();
}

// The window's thread may be inside SDL for good, holding the display library's locks, which the
// frontend's restore and the exit-time clean-up would wait on: the run ends without them, as
// for a display that stopped answering, but with a lost display's status.
void EndForDisplayGoneWhileOpening() {
    if (!TellLoss(WatchedDisplayName().c_str())) {
        HoldForLostDisplay();
    }
    Lost.store(true);
    AbandonRun(1);
}

bool WindowDestroyed() {
    return Destroyed.load();
}

void NoteSystemEvent(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == GuardedWindow) {
        Destroyed.store(true);
    }
}

bool FitWindow(SDL_Window* window) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width <= MaxWindowSide && height <= MaxWindowSide) {
        return true;
    }
    int pointsWide = 0;
    int pointsHigh = 0;
    SDL_GetWindowSize(window, &pointsWide, &pointsHigh);
    // A high-density display has more pixels than points; the limit is on pixels.
    const int scale =
        std::max(1, std::max(width / std::max(1, pointsWide), height / std::max(1, pointsHigh)));
    SDL_SetWindowSize(window, std::min(pointsWide, MaxWindowSide / scale),
                      std::min(pointsHigh, MaxWindowSide / scale));
    return false;
}

} // namespace platform

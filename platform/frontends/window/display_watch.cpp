// The window's own connection to its display server, watched for the server's end.
//
// While SDL opens the window, a display server that ends at the wrong moment can keep the window's
// thread inside SDL for good or crash it there: SDL 2.26's Wayland driver waits for the window's
// first configure event in a loop that goes on after the connection failed, and SDL's Wayland
// driver, libdecor's plugin and Mesa's GLX each take objects that the lost connection never gave
// them and end by SIGSEGV. None of them can be asked from outside whether its connection still
// stands, so the window keeps one of its own to the same server: when the server ends, the kernel
// closes the server's end of every connection, and a poll of ours sees it. Nothing is sent over
// it but what connecting takes (nothing at all on Wayland, the connection setup on X).
#include "platform/frontends/window/display_watch.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

namespace platform {

namespace {

// The watch's socket, -1 while nothing is watched. Published and withdrawn under WatchLock by
// the thread that owns the watch, so that another thread never polls a descriptor being closed.
std::atomic<int> WatchSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may not take a lock");
std::mutex WatchLock;
wl_display* WaylandWatch = nullptr;
xcb_connection_t* XWatch = nullptr;
std::string WatchedDriver;
// The variable's value, kept as it was when the watch connected.
std::string WatchedName;

bool Gone(int socket) {
    if (socket < 0) {
        return false;
    }
    const int savedErrno = errno;
    pollfd watched{socket, POLLIN | POLLRDHUP, 0};
    bool gone = false;
    if (poll(&watched, 1, 0) > 0) {
        if ((watched.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
            gone = true;
        } else if ((watched.revents & POLLIN) != 0) {
            // Something to read that the watch never asked for: the end of the stream, or an
            // event of the server's (X sends a keyboard mapping's change to every client).
            char byte = 0;
            const ssize_t n = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }
    errno = savedErrno;
    return gone;
}

int64_t Milliseconds(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

void WatchDisplay(const char* driver) {
    // SDL takes its drivers' names in any case.
    std::string name = driver != nullptr ? driver : "";
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (WatchSocket.load() >= 0 && name == WatchedDriver) {
        return;
    }
    StopWatchingDisplay();
    int socket = -1;
    std::string shownName;
    if (name == "wayland") {
        // A client handed the compositor's socket itself (WAYLAND_SOCKET) has one connection
        // only, which is SDL's.
        if (std::getenv("WAYLAND_SOCKET") == nullptr) {
            WaylandWatch = wl_display_connect(nullptr);
        }
        if (WaylandWatch != nullptr) {
            socket = wl_display_get_fd(WaylandWatch);
            shownName = Variable("WAYLAND_DISPLAY");
        }
    } else if (name == "x11") {
        XWatch = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(XWatch) == 0) {
            socket = xcb_get_file_descriptor(XWatch);
            shownName = Variable("DISPLAY");
        } else {
            xcb_disconnect(XWatch);
            XWatch = nullptr;
        }
    }
    if (socket < 0) {
        return;
    }
    std::lock_guard lock(WatchLock);
    WatchedDriver = name;
    WatchedName = shownName;
    WatchSocket.store(socket);
}

void StopWatchingDisplay() {
    {
        std::lock_guard lock(WatchLock);
        WatchSocket.store(-1);
        WatchedDriver.clear();
        WatchedName.clear();
    }
    if (WaylandWatch != nullptr) {
        wl_display_disconnect(WaylandWatch);
        WaylandWatch = nullptr;
    }
    if (XWatch != nullptr) {
        xcb_disconnect(XWatch);
        XWatch = nullptr;
    }
}

bool WatchedDisplayGone() {
    std::lock_guard lock(WatchLock);
    return Gone(WatchSocket.load());
}

bool WatchedDisplayGoneWithin(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!WatchedDisplayGone()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool WatchedDisplayGoneHere(int waitMilliseconds) {
    const int socket = WatchSocket.load();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t until = Milliseconds(now) + waitMilliseconds;
    while (!Gone(socket)) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = until - Milliseconds(now);
        if (socket < 0 || left <= 0) {
            return false;
        }
        // Wakes at the hang-up; an event the server sends meanwhile wakes it too, and is left.
        pollfd watched{socket, POLLRDHUP, 0};
        const int savedErrno = errno;
        if (poll(&watched, 1, static_cast<int>(std::min<int64_t>(left, 5))) < 0) {
            errno = savedErrno;
        }
    }
    return true;
}

std::string WatchedDisplayName() {
    std::lock_guard lock(WatchLock);
    return WatchedName;
}

} // namespace platform

// The window's thread: started, ended, waited on, and left behind when the display holds it stuck.
#include "platform/frontends/window/display_guard.h"
#include "platform/frontends/window/window_frontend.h"
#include "platform/pc/pc.h"
#include "platform/pc/stop_request.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace platform {

// Starts the window's thread and waits until its window is open. The thread takes no signal: the
// stand-in PC's handlers run on the frame loop's thread, as they did before the window opened.
void WindowFrontend::Open() {
    if (thread_.joinable()) {
        return;
    }
    handed_ = std::make_unique<Picture>();
    shown_ = std::make_unique<Picture>();
    opening_ = Opening::Waiting;
    stopping_ = false;
    paused_ = false;
    finished_ = false;
    nextHandOver_ = {};
    HandOver();
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    thread_ = std::thread(&WindowFrontend::RunWindow, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    std::unique_lock lock(mutex_);
    WaitForWindowThread(lock, [this] { return opening_ != Opening::Waiting; });
    if (opening_ == Opening::Failed) {
        const std::string failure = failure_;
        lock.unlock();
        std::fprintf(stderr, "kalidrome: %s\n", failure.c_str());
        ExitProcess(1);
    }
    lock.unlock();
    framesDrawn_ = 0;
    pacedRate_ = 0;
    opened_ = std::chrono::steady_clock::now();
    KeepDisplayPace();
}

// Ends the window's thread, which closes the window. When the run ends on the window's thread
// itself (the display lost), that thread is left to finish the ending.
void WindowFrontend::Close() {
    if (!thread_.joinable()) {
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    WaitForWindowThread(lock, [this] { return finished_; });
    lock.unlock();
    thread_.join();
    SayFramesShown();
}

// The window's thread opens and closes the window on the display, and a display that stops
// answering (an X server or compositor stopped, or hung) keeps it inside SDL for as long as it
// does. A lost display ends the run from that thread, or from here where it went while the window
// was opening (SDL may never come back then); a stop signal ends it from here, at once if that
// thread has not answered within StuckDisplayGrace.
template <typename Done>
void WindowFrontend::WaitForWindowThread(std::unique_lock<std::mutex>& lock, Done done) {
    std::chrono::steady_clock::time_point stopHeard{};
    while (!changed_.wait_for(lock, LostDisplayCheck, done)) {
        if (DisplayLost()) {
            lock.unlock();
            HoldForLostDisplay();
        }
        if (DisplayGoneWhileOpening()) {
            lock.unlock();
            EndForDisplayGoneWhileOpening();
        }
        if (StopSignal() == 0) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stopHeard == std::chrono::steady_clock::time_point{}) {
            stopHeard = now;
        } else if (now - stopHeard >= StuckDisplayGrace) {
            lock.unlock();
            AbandonStuckWindow();
        }
    }
}

// The window's thread is stuck on the display, holding the locks of Xlib (or libwayland) and
// perhaps Mesa's. Closing the window, the frontend's restore at exit and the libraries' own
// exit-time clean-up would all wait on those locks for ever, so the run ends without them: the
// files closed, the output flushed and the status of any stopped run, by _exit. The display
// server destroys the window itself once it sees the connection closed.
[[noreturn]] void WindowFrontend::AbandonStuckWindow() {
    std::fputs("kalidrome: the display does not answer; ending without closing the window\n",
               stderr);
    AbandonStoppedRun();
}

} // namespace platform

// The window's pictures in step with the display's refreshes: handed over, taken, paced.
#include "platform/frontends/window/display_guard.h"
#include "platform/frontends/window/refresh_rate.h"
#include "platform/frontends/window/window_frontend.h"
#include "platform/pc/frame_pace.h"
#include "platform/pc/stop_request.h"
#include "platform/pc/vga.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// With --verbose, how many of the PC's frames the window put on screen, and where the X server
// counts the display's refreshes, over how many of them.
void WindowFrontend::SayFramesShown() const {
    if (!settings_.Verbose || opened_ == std::chrono::steady_clock::time_point{}) {
        return;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - opened_;
    std::string refreshes;
    if (firstShownRefresh_ != 0) {
        refreshes = ", over " + std::to_string(lastShownRefresh_ - firstShownRefresh_ + 1) +
                    " of the display's refreshes";
    }
    std::fprintf(stderr,
                 "kalidrome: the PC drew %llu frames in %.2f s; the window showed %llu of them%s\n",
                 static_cast<unsigned long long>(framesDrawn_), seconds.count(),
                 static_cast<unsigned long long>(framesShown_), refreshes.c_str());
}

// The window's events are read by its own thread; here only the marks it leaves are read, once
// a frame, and the picture is handed over when the display is due a refresh.
bool WindowFrontend::PollKeystroke() {
    if (thread_.joinable()) {
        if (DisplayLost()) {
            HoldForLostDisplay();
        }
        WaitWhilePaused();
        ++framesDrawn_;
        if (step_ == RefreshStep::Clock && !settings_.FpsOfDisplay) {
            HandOverIfDue();
        } else if (settings_.FpsOfDisplay ||
                   std::chrono::steady_clock::now() - lastHandOver_ >= SteppedHandOverInterval) {
            HandOver();
        }
        if (settings_.FpsOfDisplay) {
            if (step_ == RefreshStep::Clock) {
                KeepDisplayPace();
            } else {
                WaitUntilTaken();
            }
        }
    }
    return keystroke_.load(std::memory_order_relaxed) || closed_.load(std::memory_order_relaxed);
}

// Like a VGA's scan-out, the window shows whatever video memory holds when the display is due a
// refresh; frames finished in between are only ever in video memory. A frame that is not due
// costs one clock read.
void WindowFrontend::HandOverIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextHandOver_) {
        return;
    }
    HandOver();
    const std::chrono::nanoseconds period(refreshPeriod_.load(std::memory_order_relaxed));
    nextHandOver_ += period;
    if (nextHandOver_ <= now) {
        nextHandOver_ = now + period;
    }
}

void WindowFrontend::HandOver() {
    {
        std::lock_guard lock(mutex_);
        std::memcpy(handed_->Pixels.data(), VideoMemory(), handed_->Pixels.size());
        handed_->Palette = CurrentPalette();
        handed_->Frame = framesDrawn_;
        handedFresh_ = true;
    }
    lastHandOver_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}

// At the display's pace the frame loop waits here until the window's thread has taken the frame,
// which it does as a refresh begins, so the next frame is drawn just after one refresh and shown
// at the next: one frame to each refresh, each shown once. A stop signal, the window closed or the
// PC held end the wait at once; a window that takes nothing ends it after LongestStepWait.
void WindowFrontend::WaitUntilTaken() {
    const auto until = std::chrono::steady_clock::now() + LongestStepWait;
    std::unique_lock lock(mutex_);
    while (handedFresh_ && !paused_ && !closed_.load(std::memory_order_relaxed) &&
           StopSignal() == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            break;
        }
        changed_.wait_until(lock, std::min(until, now + LostDisplayCheck));
        if (DisplayLost()) {
            lock.unlock();
            HoldForLostDisplay();
        }
    }
}

// At the display's pace where nothing says when it refreshes, the PC is held by the clock to the
// rate the display gives (or the one taken for it), and follows it when the window moves to
// another display. Elsewhere the pace asked for (--fps) holds.
void WindowFrontend::KeepDisplayPace() {
    if (!settings_.FpsOfDisplay) {
        return;
    }
    const int rate = step_ == RefreshStep::Clock ? refreshRate_.load(std::memory_order_relaxed) : 0;
    if (rate != pacedRate_ || framesDrawn_ == 0) {
        LimitFrameRate(static_cast<uint32_t>(rate));
        pacedRate_ = rate;
    }
}

// Events are read every few milliseconds, and at once when a picture comes; where the X server
// counts the refreshes, as each one begins (or after LongestRefreshWait, for a server that does
// not answer), and the picture is taken then, so that it goes on screen at that refresh. False
// once the frame loop asks the window to close. Where the compositor says when the last picture
// was shown, the next is taken once it has (or after LongestRefreshWait).
bool WindowFrontend::WaitForPicture() {
    constexpr auto EventInterval = std::chrono::milliseconds(5);
    refresh_ = 0;
    const bool counted = step_ == RefreshStep::Counted && refreshes_.IsOpen();
    if (counted && !refreshes_.WaitForRefresh(LongestRefreshWait, refresh_)) {
        refresh_ = 0;
    }
    if (step_ == RefreshStep::Shown && output_.WaitsUntilShown()) {
        // The picture is taken only once it can go on screen, so that at the display's pace the
        // frame loop draws the next one then.
        output_.WaitUntilShown(LongestRefreshWait);
    }
    std::unique_lock lock(mutex_);
    if (!counted || !refreshes_.IsOpen()) {
        changed_.wait_for(lock, EventInterval, [this] { return handedFresh_ || stopping_; });
    }
    if (stopping_) {
        return false;
    }
    if (handedFresh_) {
        std::swap(handed_, shown_);
        handedFresh_ = false;
        showAgain_ = true;
        lock.unlock();
        // The frame loop may wait for the frame to be taken.
        changed_.notify_all();
    }
    return true;
}

// What the window can keep step with, best first. OpenGL's swap interval is the graphics card's
// own vsync. Where there is none (the window's own memory through XShm has no such thing, and
// Mesa's software OpenGL on an X server without a card ignores it), the X server still counts the
// monitor's refreshes for its Present extension, even Xvfb's (at 60 Hz), and the picture is put on
// screen as each one begins. Otherwise (SDL's Wayland driver, a server without Present) the clock
// hands the latest frame over once a refresh period. Says which, for --verbose.
std::string WindowFrontend::KeepStepWithRefreshes() {
    if (output_.SwapAtRefresh()) {
        step_ = RefreshStep::Swap;
        return "each frame goes on the display's next refresh: OpenGL swaps in step with it";
    }
    if (output_.OnWaylandMemory()) {
        step_ = RefreshStep::Shown;
        return "each frame goes on the display as soon as the compositor has shown the last (its "
               "frame callbacks)";
    }
    std::string why =
        std::string("SDL's ") + SDL_GetCurrentVideoDriver() + " driver tells nothing of it here";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        why = refreshes_.Open(XDisplayString(info.info.x11.display),
                              static_cast<uint32_t>(info.info.x11.window));
        if (why.empty()) {
            step_ = RefreshStep::Counted;
            return "each frame goes on the display's next refresh: the X server says when each "
                   "begins (its Present extension)";
        }
    }
    SDL_ClearError();
    step_ = RefreshStep::Clock;
    return "nothing says when the display refreshes (" + why +
           "), so the window takes the latest frame " + std::to_string(refreshRate_.load()) +
           " times a second by the clock";
}

void WindowFrontend::ReadRefreshPeriod() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const std::optional<int> given = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0
                                         ? PlausibleRefreshRate(mode.refresh_rate)
                                         : std::nullopt;
    const int rate = given.value_or(AssumedRefreshRate);
    refreshRate_ = rate;
    refreshKnown_ = given.has_value();
    refreshPeriod_ = std::chrono::nanoseconds(std::chrono::seconds(1)).count() / rate;
}

// Said once, for the display the window opens on, when its refresh is not the VGA's 70 Hz: at the
// PC's own pace its frames are then shown unevenly; at the display's they are all shown, and the
// demo, which counts in frames, runs slower or faster than on the VGA.
void WindowFrontend::TellRefreshRate() {
    const int rate = refreshRate_.load();
    if (!settings_.Verbose || refreshTold_ || rate == static_cast<int>(PeriodFps)) {
        return;
    }
    refreshTold_ = true;
    const bool slower = rate < static_cast<int>(PeriodFps);
    std::string consequence;
    if (!settings_.FpsOfDisplay) {
        consequence = slower ? "some of the PC's frames are never shown"
                             : "some of the PC's frames are shown twice";
    } else {
        consequence = std::string("the PC keeps the display's pace (--fps=display), so the mesh "
                                  "turns and the caption types ") +
                      (slower ? "slower" : "faster") + " than on the VGA";
    }
    if (refreshKnown_) {
        std::fprintf(stderr,
                     "kalidrome: the display refreshes %d times a second, not the VGA's %u: %s\n",
                     rate, PeriodFps, consequence.c_str());
    } else if (settings_.FpsOfDisplay && step_ != RefreshStep::Clock) {
        std::fprintf(stderr,
                     "kalidrome: the display does not say how often it refreshes; the PC keeps "
                     "the pace of its refreshes as they come (--fps=display)\n");
    } else {
        std::fprintf(stderr,
                     "kalidrome: the display does not say how often it refreshes; taken as %d "
                     "times a second, not the VGA's %u: %s\n",
                     rate, PeriodFps, consequence.c_str());
    }
}

} // namespace platform

// The window frontend's two threads and what they share, for the files that hold its parts.
#pragma once

#include "platform/frontends/window/fullscreen.h"
#include "platform/frontends/window/refresh_clock.h"
#include "platform/frontends/window/refresh_rate.h"
#include "platform/frontends/window/window.h"
#include "platform/frontends/window/window_output.h"
#include "platform/pc/screen.h"
#include "platform/pc/vga.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

constexpr char WindowTitle[] = "Kalidrome";

// How often the frame loop, waiting for the window's thread, looks whether the display was lost.
constexpr auto LostDisplayCheck = std::chrono::milliseconds(50);

// How long a stop signal waits for the window's thread to answer before the run ends without it.
constexpr auto StuckDisplayGrace = std::chrono::milliseconds(500);

// How long the window's thread waits for the display's next refresh before it reads its events
// and looks at the frame loop's requests anyway.
constexpr auto LongestRefreshWait = std::chrono::milliseconds(50);

// Where the window keeps step with the display's refreshes it takes the newest frame as each one
// begins, so every frame is handed over; but at no pace (thousands of frames a second) at most one
// a millisecond, which keeps the copies cheap and the frame taken at most that old.
constexpr auto SteppedHandOverInterval = std::chrono::milliseconds(1);

// At the display's pace, the longest the frame loop waits for the window to take a frame: a
// window that takes none for that long (hidden by a compositor that stops its refreshes, or on a
// display that no longer answers) holds the PC to this pace at the slowest.
constexpr auto LongestStepWait = std::chrono::milliseconds(100);

// How the window's pictures keep step with the display's refreshes.
enum class RefreshStep {
    Swap,    // OpenGL swaps at the refresh: the window's thread waits in each show for the next
    Counted, // the X server says when each refresh begins, and the picture goes on screen then
    Shown,   // the Wayland compositor says when the last picture was shown; the next goes on then
    Clock,   // nothing says: the picture is handed over by the clock, once a refresh period
};

// What the frame loop hands the window once a refresh: video memory and the DAC as they were,
// and which frame of the run they hold (0 for the screen as the mode switch left it).
struct Picture {
    std::array<uint8_t, ScreenWidth * ScreenHeight> Pixels;
    DacPalette Palette;
    uint64_t Frame = 0;
};

// The window has a thread of its own, as the VGA has a scan-out of its own: that thread owns SDL
// (the window, its renderer and its events) and puts the picture on screen, which can keep it
// waiting on the display for milliseconds. The frame loop copies video memory and the DAC into
// the picture the thread takes next (every frame where the thread keeps step with the display's
// refreshes, else once a refresh period by the clock), and at every frame it reads the marks the
// thread leaves (a keystroke, the window closed, the display lost). Only at the display's pace
// (--fps=display) does it wait for the thread: until the thread has taken the frame, at the
// display's refresh.
//
// Where the parts are: the window itself, opened, shown and closed on its thread (sdl_window.cpp);
// starting that thread, waiting on it and the stop path when the display holds it stuck
// (window_thread.cpp); the pictures kept in step with the display's refreshes (refresh_step.cpp);
// the keys (window_keys.cpp); the screenshot and the notes in the title (window_title.cpp).
class WindowFrontend final : public Frontend {
public:
    explicit WindowFrontend(const WatchSettings& settings) : settings_(settings) {}

    ~WindowFrontend() override {
        Close();
    }

    void EnterGraphicsMode() override {
        Open();
    }

    void EnterTextMode() override {
        Close();
    }

    bool PollKeystroke() override;

    DosTime TimeOfDay() override {
        return LocalTimeOfDay();
    }

    void Restore() override {
        Close();
    }

private:
    enum class Opening { Waiting, Open, Failed };

    // On the frame loop's thread.
    void Open();
    void Close();
    void HandOverIfDue();
    void HandOver();
    void WaitUntilTaken();
    void KeepDisplayPace();
    void SayFramesShown() const;
    void WaitWhilePaused();
    template <typename Done>
    void WaitForWindowThread(std::unique_lock<std::mutex>& lock, Done done);
    [[noreturn]] static void AbandonStuckWindow();

    // On the window's thread.
    void RunWindow();
    void ShowUntilClosed();
    std::string OpenWindow();
    void CloseWindow();
    bool WaitForPicture();
    void HandleEvent(const SDL_Event& event);
    void HandleKey(const SDL_KeyboardEvent& key);
    void ReadRefreshPeriod();
    void TellRefreshRate();
    std::string KeepStepWithRefreshes();
    void Show();
    void ToggleFullscreen();
    void SaveScreenshot();
    void ShowInTitle(const std::string& note);
    void SetPaused(bool paused);
    std::string TitleNow() const;
    void EndTitleNoteIfDue();

    const WatchSettings settings_;
    std::thread thread_;

    // Shared by the two threads, under mutex_ unless atomic.
    std::mutex mutex_;
    std::condition_variable changed_;
    Opening opening_ = Opening::Waiting;
    std::string failure_;
    bool stopping_ = false;
    bool finished_ = false;
    // Pause holds the PC until the next key.
    bool paused_ = false;
    // The picture handed over and not yet taken; the window's thread swaps it with shown_.
    std::unique_ptr<Picture> handed_;
    bool handedFresh_ = false;
    // Once waiting, a keystroke stays waiting: the PC's buffer keeps it after the run.
    std::atomic<bool> keystroke_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int64_t> refreshPeriod_{0};
    std::atomic<int> refreshRate_{AssumedRefreshRate};
    // Chosen by the window's thread before the window counts as open; fixed from then on.
    RefreshStep step_ = RefreshStep::Clock;

    // The frame loop's own.
    std::chrono::steady_clock::time_point nextHandOver_{};
    std::chrono::steady_clock::time_point lastHandOver_{};
    uint64_t framesDrawn_ = 0;
    int pacedRate_ = 0;
    std::chrono::steady_clock::time_point opened_{};

    // The window thread's own.
    std::unique_ptr<Picture> shown_;
    bool showAgain_ = false;
    RefreshClock refreshes_;
    // The refresh that began last, where the X server counts them.
    uint64_t refresh_ = 0;
    // For --verbose: the frames put on screen, and the refreshes from the first of them to the
    // last, where counted.
    uint64_t framesShown_ = 0;
    uint64_t lastShownFrame_ = 0;
    uint64_t firstShownRefresh_ = 0;
    uint64_t lastShownRefresh_ = 0;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Fullscreen> fullscreen_;
    WindowOutput output_;
    int nextScreenshot_ = 1;
    // Whether the display said how often it refreshes, and whether --verbose has said it.
    bool refreshKnown_ = false;
    bool refreshTold_ = false;
    // When the note in the title ends; the epoch while there is none.
    std::chrono::steady_clock::time_point titleNoteUntil_{};
};

} // namespace platform

// The window frontend: an SDL window that shows video memory through the DAC at the display's pace.
#include "platform/formats/picture_size.h"
#include "platform/frontends/window/display_choice.h"
#include "platform/frontends/window/display_guard.h"
#include "platform/frontends/window/fullscreen.h"
#include "platform/frontends/window/refresh_clock.h"
#include "platform/frontends/window/refresh_rate.h"
#include "platform/frontends/window/screenshot_file.h"
#include "platform/frontends/window/window.h"
#include "platform/frontends/window/window_layout.h"
#include "platform/frontends/window/window_output.h"
#include "platform/pc/frame_pace.h"
#include "platform/pc/stop_request.h"
#include "platform/pc/vga.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

constexpr char WindowTitle[] = "Kalidrome";
constexpr int WindowWidth = 960;
constexpr int WindowHeight = 720;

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

// Whether pressing the key would put a code into the PC's keyboard buffer. The shift keys, the
// lock keys and the GUI keys only change the keyboard's state; Pause holds the machine instead,
// except as Ctrl+Break, which the BIOS stores as a code of 0000h. Keys the PC's keyboard never had
// (media, volume, the menu key) put nothing in it either.
bool PutsCodeInBuffer(SDL_Scancode code, uint16_t modifiers) {
    switch (code) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PRINTSCREEN:
        return false;
    case SDL_SCANCODE_PAUSE:
        return (modifiers & KMOD_CTRL) != 0;
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1:
    case SDL_SCANCODE_INTERNATIONAL3:
        return true;
    default:
        // Letters, digits, Enter, Esc, Backspace, Tab, Space, punctuation, F1..F12, the editing
        // and arrow keys and the keypad.
        return code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_KP_PERIOD;
    }
}

// Pause holds the PC, as its BIOS does, until the next key; Ctrl+Num Lock is the same key on the
// keyboards that have no Pause. (Ctrl+Pause is Break, a key like any other.)
bool IsPauseKey(SDL_Scancode code, uint16_t modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    return (code == SDL_SCANCODE_PAUSE && !ctrl) || (code == SDL_SCANCODE_NUMLOCKCLEAR && ctrl);
}

// Any size another client gives the window (up to 32767 x 32767) is made one the picture can be
// drawn at, before anything is drawn at it.
int KeepWindowFitting(void*, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && (event->window.event == SDL_WINDOWEVENT_RESIZED ||
                                           event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        if (SDL_Window* window = SDL_GetWindowFromID(event->window.windowID); window != nullptr) {
            FitWindow(window);
        }
    }
    return 1;
}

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

// The window's thread opens and closes the window on the display, and a display that stops
// answering (an X server or compositor stopped, or hung) keeps it inside SDL for as long as it
// does. A lost display ends the run from that thread; a stop signal ends it from here, at once if
// that thread has not answered within StuckDisplayGrace.
template <typename Done>
void WindowFrontend::WaitForWindowThread(std::unique_lock<std::mutex>& lock, Done done) {
    std::chrono::steady_clock::time_point stopHeard{};
    while (!changed_.wait_for(lock, LostDisplayCheck, done)) {
        if (DisplayLost()) {
            lock.unlock();
            HoldForLostDisplay();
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

// While the PC is held no frame runs: the frame loop waits here, at its keyboard poll, as a real
// PC waits in its keyboard interrupt. The clock goes on meanwhile. A stop signal, the window
// closed and a lost display still end the run.
void WindowFrontend::WaitWhilePaused() {
    std::unique_lock lock(mutex_);
    while (paused_ && !closed_.load(std::memory_order_relaxed) && StopSignal() == 0) {
        changed_.wait_for(lock, LostDisplayCheck);
        if (DisplayLost()) {
            lock.unlock();
            HoldForLostDisplay();
        }
    }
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

void WindowFrontend::RunWindow() {
    WatchForLostDisplay();
    const std::string failure = OpenWindow();
    {
        std::lock_guard lock(mutex_);
        failure_ = failure;
        opening_ = failure.empty() ? Opening::Open : Opening::Failed;
    }
    changed_.notify_all();
    if (failure.empty()) {
        ShowUntilClosed();
    }
    // What SDL keeps for this thread (its error text, for one) goes with it.
    SDL_TLSCleanup();
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void WindowFrontend::ShowUntilClosed() {
    while (WaitForPicture()) {
        for (;;) {
            CheckCompositor();
            SDL_Event event;
            if (WindowDestroyed() || SDL_PollEvent(&event) == 0) {
                break;
            }
            HandleEvent(event);
        }
        CheckCompositor();
        if (WindowDestroyed()) {
            // A window that another client destroyed ends the run as closing it does.
            closed_ = true;
        } else {
            EndTitleNoteIfDue();
            if (showAgain_) {
                Show();
            }
        }
    }
    CloseWindow();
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

// Empty once the window is open; otherwise why it could not be, with whatever was opened closed.
std::string WindowFrontend::OpenWindow() {
    // SIGINT and SIGTERM belong to the stand-in PC, which ends the run through the normal
    // shut-down; SDL would turn them into a quit event of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's thread never waits for the display's refresh: no vsync, the picture is handed
    // over at most once per refresh by the clock instead.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // SDL stays initialised once started, until the process ends: quitting it would unload the
    // X11 and D-Bus libraries it loaded, leaving what they allocated looking leaked, and would
    // gain nothing once the window is gone.
    static bool sdlStarted = false;
    if (!sdlStarted) {
        ChooseVideoDrivers();
        const std::string noDisplay = NoVisibleDisplay(SDL_Init(SDL_INIT_VIDEO) == 0);
        if (!noDisplay.empty()) {
            return noDisplay;
        }
        // Before the renderer's own watch, so a window made larger than the picture may be is
        // made smaller before the renderer sizes anything for it.
        SDL_AddEventWatch(KeepWindowFitting, nullptr);
        // For the same reason the OpenGL library (EGL, which SDL's Wayland driver loads for every
        // window not made for Vulkan) is held from here on: SDL would unload it with the last
        // window. A window drawn into our own shared memory never loads it.
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "wayland") == 0 &&
            !WindowOutput::WantsWaylandMemory(settings_.Drawer) &&
            SDL_GL_LoadLibrary(nullptr) != 0) {
            SDL_ClearError();
        }
        sdlStarted = true;
    }
    // Fullscreen comes after the window is open, so that it takes the same way as Alt+Enter and
    // going back gives the window its own size.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (WindowOutput::WantsWaylandMemory(settings_.Drawer)) {
        flags |= SDL_WINDOW_VULKAN;
    }
    window_ = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               WindowWidth, WindowHeight, flags);
    if (window_ == nullptr) {
        return std::string("cannot open the window: ") + SDL_GetError();
    }
    SDL_SetWindowMaximumSize(window_, MaxWindowSide, MaxWindowSide);
    std::string note;
    std::string failure = output_.Open(window_, settings_.Drawer, note);
    if (failure.empty() && output_.WantsWindowWithoutOpenGl()) {
        // The OpenGL surface SDL gave the window would go on showing through ours: the window is
        // made anew without it.
        SDL_DestroyWindow(window_);
        window_ = SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   WindowWidth, WindowHeight, flags | SDL_WINDOW_VULKAN);
        if (window_ == nullptr) {
            return std::string("cannot open the window: ") + SDL_GetError();
        }
        SDL_SetWindowMaximumSize(window_, MaxWindowSide, MaxWindowSide);
        failure = output_.OpenWaylandMemory(window_);
    }
    if (!failure.empty()) {
        CloseWindow();
        return failure;
    }
    if (settings_.Verbose) {
        std::fprintf(stderr, "kalidrome: %s\n", note.c_str());
    }
    // After the renderer, which may have made the window anew for a visual of its own.
    GuardDisplayOf(window_);
    fullscreen_ = std::make_unique<Fullscreen>(window_);
    if (settings_.Fullscreen) {
        fullscreen_->Set(true);
    }
    ReadRefreshPeriod();
    const std::string step = KeepStepWithRefreshes();
    if (settings_.Verbose) {
        std::fprintf(stderr, "kalidrome: %s\n", step.c_str());
    }
    TellRefreshRate();
    return {};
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

void WindowFrontend::CloseWindow() {
    // Its own connection: closing it waits for nothing.
    refreshes_.Close();
    // A window on a lost display, or destroyed by another client, is gone already; asking SDL to
    // close it would only talk to what is no longer there.
    if (!DisplayLost() && !WindowDestroyed()) {
        output_.Close();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
    }
    window_ = nullptr;
    fullscreen_.reset();
}

void WindowFrontend::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_SYSWMEVENT:
        NoteSystemEvent(event);
        break;
    case SDL_QUIT:
        CheckCompositor();
        closed_ = true;
        break;
    case SDL_KEYDOWN:
        HandleKey(event.key);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            closed_ = true;
        } else if (event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
            ReadRefreshPeriod();
            TellRefreshRate();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            showAgain_ = true;
        }
        break;
    default:
        break;
    }
}

// Alt+Enter and Print Screen belong to the window, not to the demo, and are never keystrokes.
void WindowFrontend::HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    const uint16_t modifiers = key.keysym.mod;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (enter && (modifiers & KMOD_ALT) != 0) {
        if (key.repeat == 0) {
            ToggleFullscreen();
        }
        return;
    }
    if (code == SDL_SCANCODE_PRINTSCREEN) {
        if (key.repeat == 0) {
            SaveScreenshot();
        }
        return;
    }
    if (paused_) {
        // The key that ends the hold is the BIOS's, never the demo's; only Break, as on the PC,
        // is stored as well.
        if (key.repeat == 0 && PutsCodeInBuffer(code, modifiers)) {
            if (code == SDL_SCANCODE_PAUSE) {
                keystroke_ = true;
            }
            SetPaused(false);
        }
        return;
    }
    if (IsPauseKey(code, modifiers)) {
        if (key.repeat == 0) {
            SetPaused(true);
        }
        return;
    }
    if (PutsCodeInBuffer(code, modifiers)) {
        keystroke_ = true;
    }
}

void WindowFrontend::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    changed_.notify_all();
    if (titleNoteUntil_ == std::chrono::steady_clock::time_point{}) {
        SDL_SetWindowTitle(window_, TitleNow().c_str());
    }
}

std::string WindowFrontend::TitleNow() const {
    return paused_ ? std::string(WindowTitle) + ": paused" : std::string(WindowTitle);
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

// The picture last handed over, through its DAC, at the window's size.
void WindowFrontend::Show() {
    showAgain_ = false;
    if (FitWindow(window_)) {
        if (!output_.Show(shown_->Pixels.data(), shown_->Palette, settings_.Scale,
                          settings_.Aspect)) {
            // The compositor has not shown the last picture yet: this one waits for it.
            showAgain_ = true;
            return;
        }
        if (shown_->Frame != 0 && shown_->Frame != lastShownFrame_) {
            ++framesShown_;
            lastShownFrame_ = shown_->Frame;
            if (refresh_ != 0) {
                firstShownRefresh_ = firstShownRefresh_ == 0 ? refresh_ : firstShownRefresh_;
                lastShownRefresh_ = refresh_;
            }
        }
    }
}

void WindowFrontend::ToggleFullscreen() {
    fullscreen_->Set(!fullscreen_->IsOn());
    showAgain_ = true;
}

// The picture on screen, saved as the next free kalidrome-NNNN.png in the folder the user started
// in (the current one, unless --dir moved the PC elsewhere). Whether it worked shows in the
// window's title for a moment and in one line on stderr.
void WindowFrontend::SaveScreenshot() {
    // 320x200 marked for the 5:6 pixel, or 1600x1200 in 5x6 blocks, which every viewer shows
    // at the monitor's shape.
    const PixelAspect aspect = settings_.Screenshots;
    const Screenshot shot =
        platform::SaveScreenshot(settings_.ScreenshotFolder, nextScreenshot_, shown_->Pixels.data(),
                                 shown_->Palette, aspect);
    const std::string note = shot.Saved ? "saved " + shot.Name : shot.Error;
    std::fprintf(stderr, "kalidrome: %s\n", note.c_str());
    ShowInTitle(note);
}

// The note stays in the title for two seconds, then the title is the window's name again.
void WindowFrontend::ShowInTitle(const std::string& note) {
    constexpr auto NoteTime = std::chrono::seconds(2);
    SDL_SetWindowTitle(window_, (std::string(WindowTitle) + ": " + note).c_str());
    titleNoteUntil_ = std::chrono::steady_clock::now() + NoteTime;
}

void WindowFrontend::EndTitleNoteIfDue() {
    if (titleNoteUntil_ != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() >= titleNoteUntil_) {
        SDL_SetWindowTitle(window_, TitleNow().c_str());
        titleNoteUntil_ = {};
    }
}

} // namespace

std::unique_ptr<Frontend> MakeWindowFrontend(const WatchSettings& settings) {
    return std::make_unique<WindowFrontend>(settings);
}

} // namespace platform

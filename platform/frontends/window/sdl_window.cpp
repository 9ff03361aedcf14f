// The window frontend: an SDL window that shows video memory through the DAC at the display's pace.
#include "platform/frontends/window/display_choice.h"
#include "platform/frontends/window/display_guard.h"
#include "platform/frontends/window/display_watch.h"
#include "platform/frontends/window/fullscreen.h"
#include "platform/frontends/window/opening_faults.h"
#include "platform/frontends/window/window.h"
#include "platform/frontends/window/window_frontend.h"
#include "platform/frontends/window/window_layout.h"
#include "platform/frontends/window/window_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

constexpr int WindowWidth = 960;
constexpr int WindowHeight = 720;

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

} // namespace

void WindowFrontend::RunWindow() {
    WatchForLostDisplay();
    std::string failure;
    {
        const OpeningFaultGuard faults;
        failure = OpenWindow();
    }
    // Whatever step failed for it, a window that could not be opened because its display went
    // away meanwhile failed for the lost display.
    if (!failure.empty() && WatchedDisplayGoneWithin(LostDisplayCheck)) {
        failure = LostDisplayReason(WatchedDisplayName().c_str());
    }
    StopWatchingDisplay();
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
        // While SDL starts and opens the window, the frame loop watches its display from outside.
        WatchDisplay(FirstVideoDriver().c_str());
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
    WatchDisplay(SDL_GetCurrentVideoDriver());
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

std::unique_ptr<Frontend> MakeWindowFrontend(const WatchSettings& settings) {
    return std::make_unique<WindowFrontend>(settings);
}

} // namespace platform

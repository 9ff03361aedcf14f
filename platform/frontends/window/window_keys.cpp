// The window's keys: keystrokes for the PC, Pause's hold and Alt+Enter.
#include "platform/frontends/window/display_guard.h"
#include "platform/frontends/window/window_frontend.h"
#include "platform/pc/stop_request.h"

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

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

} // namespace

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

void WindowFrontend::ToggleFullscreen() {
    fullscreen_->Set(!fullscreen_->IsOn());
    showAgain_ = true;
}

} // namespace platform

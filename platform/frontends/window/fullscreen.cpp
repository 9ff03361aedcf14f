// Fullscreen through the window manager where one takes the request, else by hand.
#include "platform/frontends/window/fullscreen.h"

#include <SDL_syswm.h>

#include <X11/Xatom.h>

#include <algorithm>

namespace platform {

namespace {

// The window manager's own window, which it names on the root window and on itself (so that a
// stale property of a manager that has gone away does not count); None when there is none.
Window ManagerWindow(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto readWindow = [&](Window on) -> Window {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        Window found = None;
        if (XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                               &left, &data) == Success &&
            type == XA_WINDOW && format == 32 && items == 1) {
            found = *reinterpret_cast<Window*>(data);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return found;
    };
    const Window manager = readWindow(DefaultRootWindow(display));
    return manager != None && readWindow(manager) == manager ? manager : None;
}

// Whether a running window manager says it supports _NET_WM_STATE_FULLSCREEN.
bool ManagerTakesFullscreen(Display* display) {
    if (ManagerWindow(display) == None) {
        return false;
    }
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                           &type, &format, &items, &left, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items && !found; ++i) {
            found = atoms[i] == fullscreen;
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// Only an X server can lack someone to grant fullscreen; a Wayland compositor always does it.
bool NeedsHand(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    return !ManagerTakesFullscreen(info.info.x11.display);
}

} // namespace

bool Fullscreen::IsOn() const {
    return byHand_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Fullscreen::Set(bool on) {
    if (on == IsOn()) {
        return;
    }
    if (byHand_) {
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, before_.w, before_.h);
        SDL_SetWindowPosition(window_, before_.x, before_.y);
        byHand_ = false;
        return;
    }
    if (!on || !NeedsHand(window_)) {
        SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) {
        return;
    }
    SDL_GetWindowPosition(window_, &before_.x, &before_.y);
    SDL_GetWindowSize(window_, &before_.w, &before_.h);
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
    SDL_RaiseWindow(window_);
    byHand_ = true;
}

} // namespace platform

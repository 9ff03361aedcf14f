// Fullscreen on any display: through the window manager where one takes the request, else by hand.
#pragma once

#include <SDL.h>

namespace platform {

// A window's fullscreen state. On X, fullscreen is a request to the window manager
// (_NET_WM_STATE_FULLSCREEN); with no window manager (a kiosk, a bare X server, a small board's
// own display) nobody grants it, the window keeps its size while SDL draws for the screen's, and
// the picture is cropped. There the window is made to cover the screen by hand: without its
// border, at the screen's place and size, and put back where it was afterwards.
class Fullscreen {
public:
    explicit Fullscreen(SDL_Window* window) : window_(window) {}

    bool IsOn() const;
    void Set(bool on);

private:
    SDL_Window* window_;
    // Set while the window covers the screen by hand, with where it was before.
    bool byHand_ = false;
    SDL_Rect before_{};
};

} // namespace platform

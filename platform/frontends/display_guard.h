// Guarding the window against its display: a connection that is lost, a window that another
// client destroys, a size no renderer can serve, and no display at all.
#pragma once

#include <SDL.h>

namespace platform {

// The largest window side the picture is drawn at. A window's picture is as large as the window,
// and some renderers keep a copy of it in memory; beyond this the window is made smaller again.
constexpr int MaxWindowSide = 8192;

// Checked after SDL_Init: when SDL found no real display and fell back to an invisible driver
// that the user did not ask for through SDL_VIDEODRIVER, or found no driver at all, the program
// stops here with a message that names what it tried and how to choose another frontend, and
// exit status 1.
void RequireVisibleDisplay(bool sdlStarted);

// Watches the display of the window from here on. A lost connection (the server ending, another
// client killing ours as xkill does) ends the process within the call that notices it, with a
// one-line message and exit status 1, and with nothing more sent to the display. An X error
// about the window after another client destroyed it is no failure: the window counts as gone.
void GuardDisplayOf(SDL_Window* window);

// Whether the display connection is lost or the window gone; no SDL call about the window may
// be made then.
bool DisplayLost();
bool WindowDestroyed();

// For the event loop: notes the window's destruction by another client (the X server's
// DestroyNotify, which SDL hands on as a window-manager event).
void NoteSystemEvent(const SDL_Event& event);

// Keeps the window within MaxWindowSide; true when it is within it now and may be drawn.
bool FitWindow(SDL_Window* window);

} // namespace platform

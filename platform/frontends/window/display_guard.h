// Guarding the window against its display: a connection that is lost, a window that another
// client destroys, and a size no renderer can serve.
#pragma once

#include <SDL.h>

#include <string>

namespace platform {

// The largest window side the picture is drawn at. A window's picture is as large as the window,
// and some renderers keep a copy of it in memory; beyond this the window is made smaller again.
constexpr int MaxWindowSide = 8192;

// From before SDL_Init, on the window's thread, the only one that talks to the display: a lost
// connection (the server ending, another client killing ours as xkill does) is reported in one
// line and marked lost, and nothing more is sent to the display. That thread then waits for the
// frame loop to hold (HoldForLostDisplay) and ends the run with exit status 1.
void WatchForLostDisplay();

// The reason a lost display gives: "the connection to the display 'NAME' was lost".
std::string LostDisplayReason(const char* name);

// Watches the window from here on as well: an X error about it after another client destroyed it
// is no failure, the window counts as gone.
void GuardDisplayOf(SDL_Window* window);

// For the event loop, before each read of events and after anything else that may have read
// from the compositor (a present, a quit event): a lost connection to the Wayland compositor is
// reported in one line and ends the run with exit status 1, as a lost X display does; otherwise
// the events already read for SDL are handled. It must be asked before a quit event is taken for
// the user's (SDL sends one when the connection fails), and before SDL's event pump, which on a
// failed connection with events still waiting never returns.
void CheckCompositor();

// Whether the display connection is lost or the window gone; no SDL call about the window may
// be made then.
bool DisplayLost();
bool WindowDestroyed();

// For the frame loop's thread, once the display is lost: stops it where it stands, for good, so
// that the window's thread can end the run.
[[noreturn]] void HoldForLostDisplay();

// For the frame loop while the window's thread opens the window: whether the display's server is
// gone (display_watch.h), or a fault it caused inside SDL has parked that thread
// (opening_faults.h). Then EndForDisplayGoneWhileOpening ends the run from the frame loop, with
// the lost display's line and status 1 and without the window's thread, which may never come out
// of SDL; where that thread saw the loss first, the frame loop holds for it instead.
bool DisplayGoneWhileOpening();
[[noreturn]] void EndForDisplayGoneWhileOpening();

// For the event loop: notes the window's destruction by another client (the X server's
// DestroyNotify, which SDL hands on as a window-manager event).
void NoteSystemEvent(const SDL_Event& event);

// Keeps the window within MaxWindowSide; true when it is within it now and may be drawn.
bool FitWindow(SDL_Window* window);

} // namespace platform

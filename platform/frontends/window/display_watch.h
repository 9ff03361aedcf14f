// A connection of the window's own to the display server it opens on, which SDL never touches, to
// tell whether that server is still there while SDL opens the window.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// Connects the watch to the server that SDL's driver (named as SDL names it, "wayland" or "x11")
// opens on; any other driver, or a server that cannot be reached, is not watched. A watch of the
// same driver is kept, one of another is closed first. Connecting may wait as long as a server
// that has stopped answering holds it, as SDL's own connection would. One thread (the window's)
// starts and stops the watch.
void WatchDisplay(const char* driver);

// Closes the watch's connection.
void StopWatchingDisplay();

// Whether the server watched has gone: it closed its end of the watch's connection, as the
// kernel does for a server that ended. False while nothing is watched. Any thread may ask.
bool WatchedDisplayGone();

// Whether it has gone, or goes within the time: for a step of the opening that failed, whose
// connection may have seen the server's end an instant before the watch's did.
bool WatchedDisplayGoneWithin(std::chrono::milliseconds time);

// The same as WatchedDisplayGoneWithin, async-signal-safe, for a handler on the thread that starts
// and stops the watch.
bool WatchedDisplayGoneHere(int waitMilliseconds);

// The display watched, as its variable names it (WAYLAND_DISPLAY or DISPLAY), for the message
// that says it was lost; empty while nothing is watched.
std::string WatchedDisplayName();

} // namespace platform

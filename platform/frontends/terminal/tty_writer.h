// Writing to the tty's screen without ever waiting for a slow terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes as much of bytes as the tty takes at once, never waiting for a slow one, and returns
// how many it took. When only the keyboard was taken, once the tty has been given back, or when
// it can no longer be written at all (hung up), nothing reaches it and every byte counts as taken.
size_t WriteToTty(std::string_view bytes);

// For tty_settings.cpp. Picture bytes go through a description of the tty of our own, opened
// non-blocking, so the flag never touches the one the shell shares with us; where the device
// cannot be opened again, through output with O_NONBLOCK set only for the length of each write.
void OpenTtyWriter(int output);
void CloseTtyWriter();

// For the way in and the way back. Async-signal-safe: writes all of bytes, with output's own
// flags in place, waiting for a full tty as long as it takes (a terminal whose output is stalled,
// such as a stopped tmux server, leaves a screen half restored otherwise). What cuts the wait short
// is a stop signal (SIGINT, SIGTERM, SIGHUP) after which giveUp answers true, or a tty that can no
// longer be written at all; the rest is dropped then. True when every byte went out.
bool WriteAllToTty(std::string_view bytes, bool (*giveUp)());

} // namespace platform

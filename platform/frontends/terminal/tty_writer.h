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

// For the way in and the way back. Async-signal-safe: writes all of bytes, giving a full tty a
// moment to take them before the rest is dropped, with output's own flags in place.
void WriteAllToTty(std::string_view bytes);

} // namespace platform

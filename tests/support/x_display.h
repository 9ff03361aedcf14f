// An X server of the test's own (Xvfb) and the X tools that window tests drive it with.
#pragma once

#include "tests/support/process.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace support {

class XvfbServer {
public:
    // The installed Xvfb, or an empty string when there is none.
    static std::string ProgramPath();

    // Starts Xvfb with one screen of the given size on a display number it picks itself, so
    // servers already running are never disturbed. Throws std::runtime_error when it does not
    // come up.
    XvfbServer(int width, int height);
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The value for DISPLAY, such as ":3".
    const std::string& Display() const {
        return display_;
    }

    // The server's process, for a test that stops it (SIGSTOP) as a hung display server.
    pid_t Pid() const {
        return pid_;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs an X tool found on PATH (xdotool, import, ...) against the display. A missing tool gives
// ExitStatus 127.
ProcessResult RunXTool(const std::string& display, const std::vector<std::string>& argv,
                       int killAfterSeconds = 30);

struct RgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels; // red, green, blue per pixel, row-major

    std::array<uint8_t, 3> At(int x, int y) const {
        const size_t i =
            (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
        return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
    }
};

// Reads a binary PPM (P6) of eight bits a component, as import writes it; false if it is not one.
bool ParsePpm(const std::string& bytes, RgbImage& image);

// What the window shows, taken from the X server with ImageMagick's import. Returns false, with
// the reason in *error when given, if no picture could be taken.
bool CaptureWindow(const std::string& display, const std::string& window,
                   const std::string& scratchPath, RgbImage& image, std::string* error = nullptr);

// Asks the window to close as a window manager does when its close button is pressed: a
// WM_DELETE_WINDOW message. Returns false if the display could not be reached.
bool RequestWindowClose(const std::string& display, const std::string& window);

// What other clients can do to a window: destroy it, or kill the connection of the client that
// made it (as xkill does). Returns false if the display could not be reached.
enum class HostileAct { DestroyWindow, KillClient };
bool ActOnWindow(const std::string& display, const std::string& window, HostileAct act);

} // namespace support

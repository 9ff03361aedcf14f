// A Wayland compositor of the test's own (weston, headless) with a keyboard the test presses.
#pragma once

#include "tests/support/scratch_dir.h"
#include "tests/support/x_display.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace support {

// A surface on show that is no subsurface: a window, or the shell's panel and background.
struct WestonView {
    pid_t Pid = 0; // of the client that made it
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

class WestonCompositor {
public:
    // The installed weston, or an empty string when there is none.
    static std::string ProgramPath();
    // The test seat module, or an empty string when this build has none (no libweston).
    static std::string SeatModulePath();

    enum class Input { Keyboard, None };

    // Starts weston's headless backend with the pixman renderer and one output of the given size,
    // in a runtime folder (XDG_RUNTIME_DIR) of its own, so compositors already running are never
    // disturbed; with Input::Keyboard it has the test seat, else no seat at all, as the headless
    // backend has by itself. Throws std::runtime_error when it does not come up.
    WestonCompositor(int width, int height, Input input = Input::Keyboard);
    ~WestonCompositor();

    WestonCompositor(const WestonCompositor&) = delete;
    WestonCompositor& operator=(const WestonCompositor&) = delete;

    const std::string& RuntimeFolder() const {
        return runtime_.Path();
    }
    const std::string& Socket() const {
        return socket_;
    }
    pid_t Pid() const {
        return pid_;
    }

    // Presses and releases the keys (evdev codes) in turn, the ones before the last held while
    // the last is pressed: {KEY_LEFTALT, KEY_ENTER} is Alt+Enter.
    void Press(const std::vector<uint32_t>& keys);

    // The first output's picture. False when it could not be had.
    bool Capture(RgbImage& image);

    // What is on show, topmost first.
    std::vector<WestonView> Views();

    // Ends the compositor with the signal, as a crash or a kill would, and waits for it.
    void Kill(int signal);

    // What weston logged so far, for failure messages.
    std::string Log() const;

private:
    void Send(const std::string& command);
    // Sends a command that writes its answer under a name, and reads the answer.
    std::string Ask(const std::string& command);

    ScratchDir runtime_;
    ScratchDir work_;
    std::string socket_;
    std::string control_;
    int controlFd_ = -1;
    int asked_ = 0;
    pid_t pid_ = -1;
};

} // namespace support

// Bringing up the stand-in PC: the runtime, the frontend the settings choose, the pace, the
// signals.
#include "platform/frontends/startup.h"

#include "platform/frontends/frontends.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keyboard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void StopWithMessage(const char* message, const char* value) {
    std::fprintf(stderr, "kalidrome: %s%s\n", message, value);
    std::exit(1);
}

// An empty variable names no display, as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::unique_ptr<Frontend> ChooseFrontend() {
    const char* setting = std::getenv("KALIDROME_VIDEO");
    std::string_view video = setting != nullptr ? setting : "";
    if (video.empty()) {
        const bool display = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
        if (display) {
            video = "window";
        } else if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {
            video = "terminal";
        } else {
            video = "headless";
        }
    }
    if (video == "window") {
        return MakeWindowFrontend();
    }
    if (video == "terminal") {
        return MakeTerminalFrontend();
    }
    if (video == "headless") {
        return MakeHeadlessFrontend();
    }
    StopWithMessage("KALIDROME_VIDEO must be window, terminal or headless, not ", setting);
}

uint32_t ChooseFrameRateLimit() {
    const char* setting = std::getenv("KALIDROME_FPS");
    if (setting == nullptr || *setting == '\0') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long fps = std::strtoul(setting, &end, 10);
    if (*end != '\0' || setting[0] < '1' || setting[0] > '9' || fps > 1'000'000) {
        StopWithMessage("KALIDROME_FPS must be a whole number of frames a second from 1 to "
                        "1000000, not ",
                        setting);
    }
    return static_cast<uint32_t>(fps);
}

} // namespace

void InstallChosenFrontend() {
    const uint32_t fps = ChooseFrameRateLimit();
    InstallFrontend(ChooseFrontend());
    LimitFrameRate(fps);
}

} // namespace platform

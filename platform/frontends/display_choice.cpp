// Which of SDL's video drivers the window starts on, and the one line said when none starts.
#include "platform/frontends/display_choice.h"

#include "platform/pc/quoted_text.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// libwayland finds a relative WAYLAND_DISPLAY in XDG_RUNTIME_DIR; without that folder it cannot
// connect at all, and says so on stderr in a line of its own.
bool WaylandReachable() {
    const char* wayland = Variable("WAYLAND_DISPLAY");
    return wayland != nullptr && (wayland[0] == '/' || Variable("XDG_RUNTIME_DIR") != nullptr);
}

// The drivers that show nothing a user can see.
bool IsInvisibleDriver(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// A value as the user wrote it, or between quotes with escapes where it holds anything but
// printable ASCII.
std::string Shown(std::string_view value) {
    const std::string quoted = QuotedForMessage(value);
    return quoted.substr(1, quoted.size() - 2) == value ? std::string(value) : quoted;
}

std::vector<std::string> NamesIn(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (!name.empty()) {
            names.emplace_back(name);
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return names;
}

// SDL compares driver names without regard to case.
bool SdlHasDriver(const std::string& name) {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        if (SDL_strcasecmp(SDL_GetVideoDriver(i), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

std::string SdlDrivers() {
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        drivers += (i == 0 ? "" : ", ") + std::string(SDL_GetVideoDriver(i));
    }
    return drivers;
}

std::string DisplaysTried() {
    const char* x = Variable("DISPLAY");
    const char* wayland = Variable("WAYLAND_DISPLAY");
    if (x == nullptr && wayland == nullptr) {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    std::string tried;
    if (x != nullptr) {
        tried += "no X server answers at DISPLAY=" + Shown(x);
    }
    if (wayland != nullptr) {
        tried += x != nullptr ? " and " : "";
        tried += WaylandReachable()
                     ? "no Wayland compositor answers at WAYLAND_DISPLAY=" + Shown(wayland)
                     : "WAYLAND_DISPLAY=" + Shown(wayland) +
                           " cannot be reached, for XDG_RUNTIME_DIR is not set";
    }
    return tried;
}

// SDL_VIDEODRIVER chose the drivers and none started: either it names none SDL has, or the ones
// it names found nothing to show on.
std::string AskedDriverFailed(const std::string& asked) {
    bool known = false;
    for (const std::string& name : NamesIn(asked)) {
        known = known || SdlHasDriver(name);
    }
    if (!known) {
        return "SDL_VIDEODRIVER=" + Shown(asked) + " names none of SDL's video drivers (" +
               SdlDrivers() + ")";
    }
    return "SDL could not start SDL_VIDEODRIVER=" + Shown(asked) + " (" + SDL_GetError() + ")";
}

std::string WithAdvice(const std::string& reason) {
    return "cannot open the window: " + reason +
           "; choose another frontend with KALIDROME_VIDEO=terminal or KALIDROME_VIDEO=headless";
}

} // namespace

void ChooseVideoDrivers() {
    if (Variable("SDL_VIDEODRIVER") != nullptr) {
        return;
    }
    std::string drivers;
    if (Variable("DISPLAY") != nullptr) {
        drivers = "x11";
    }
    if (WaylandReachable()) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    if (Variable("DISPLAY") == nullptr && Variable("WAYLAND_DISPLAY") == nullptr) {
        // A machine's own screen without a display server, as on a small board's console.
        drivers = "KMSDRM";
    }
    // Nothing SDL can reach: a name SDL has no driver of, so it starts none and probes nothing.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "none" : drivers.c_str());
}

std::string NoVisibleDisplay(bool sdlStarted) {
    const char* asked = Variable("SDL_VIDEODRIVER");
    if (!sdlStarted) {
        return WithAdvice(asked != nullptr ? AskedDriverFailed(asked) : DisplaysTried());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (asked == nullptr && driver != nullptr && IsInvisibleDriver(driver)) {
        return WithAdvice(DisplaysTried());
    }
    return {};
}

} // namespace platform

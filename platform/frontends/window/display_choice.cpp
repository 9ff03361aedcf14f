// Which of SDL's video drivers the window starts on, and the one line said when none starts.
#include "platform/frontends/window/display_choice.h"

#include "platform/pc/quoted_text.h"

#include <SDL.h>
#include <wayland-client.h>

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

// Whether the compositor offers a seat (the keyboard and pointer a client is given). SDL's Wayland
// driver (2.26) dereferences a seat that is not there while it starts, so without one the
// process would end by SIGSEGV inside SDL_Init; a compositor with no input devices (weston's
// headless backend, for one) offers none. A compositor that does not answer counts as having one:
// SDL then fails to connect on its own and says so.
void NoteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::string_view(interface) == "wl_seat") {
        *static_cast<bool*>(data) = true;
    }
}

void NoteGlobalRemoved(void*, wl_registry*, uint32_t) {}

bool CompositorHasSeat() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return true;
    }
    bool seat = false;
    static const wl_registry_listener Listener{NoteGlobal, NoteGlobalRemoved};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &Listener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return seat || !answered;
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

// Set by ChooseVideoDrivers when the compositor was left out for want of a seat.
bool NoSeat = false;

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
        if (!WaylandReachable()) {
            tried += "WAYLAND_DISPLAY=" + Shown(wayland) +
                     " cannot be reached, for XDG_RUNTIME_DIR is not set";
        } else if (NoSeat) {
            tried += "the Wayland compositor at WAYLAND_DISPLAY=" + Shown(wayland) +
                     " offers no seat (no keyboard), which SDL's Wayland driver cannot start "
                     "without";
        } else {
            tried += "no Wayland compositor answers at WAYLAND_DISPLAY=" + Shown(wayland);
        }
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
    NoSeat = false;
    if (Variable("SDL_VIDEODRIVER") != nullptr) {
        return;
    }
    // On a Wayland desktop, DISPLAY names its X server for older programs as well: the window
    // goes to the compositor itself, and to the X server only where that cannot be.
    std::string drivers;
    if (WaylandReachable()) {
        if (CompositorHasSeat()) {
            drivers = "wayland";
        } else {
            NoSeat = true;
        }
    }
    if (Variable("DISPLAY") != nullptr) {
        drivers += drivers.empty() ? "x11" : ",x11";
    }
    if (Variable("DISPLAY") == nullptr && Variable("WAYLAND_DISPLAY") == nullptr) {
        // A machine's own screen without a display server, as on a small board's console.
        drivers = "KMSDRM";
    }
    // Nothing SDL can reach: a name SDL has no driver of, so it starts none and probes nothing.
    // Over the variable too, which SDL would read before the hint when it is set but empty.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.empty() ? "none" : drivers.c_str(),
                            SDL_HINT_OVERRIDE);
}

std::string FirstVideoDriver() {
    const char* drivers = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const std::vector<std::string> names = NamesIn(drivers != nullptr ? drivers : "");
    return names.empty() ? std::string() : names.front();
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

// Which of SDL's video drivers the window starts on, and what the run says when none starts.
#pragma once

#include <string>

namespace platform {

// Before SDL_Init: tells SDL to try only the drivers whose display the environment names (Wayland
// for a WAYLAND_DISPLAY that can be reached and offers a seat, then X11 for DISPLAY, the
// console's KMSDRM when neither is set), unless SDL_VIDEODRIVER chooses for itself. Probing a
// display nobody named only costs time and lets its library print complaints of its own before
// ours.
void ChooseVideoDrivers();

// After ChooseVideoDrivers: the driver SDL tries first, as SDL names it ("wayland", "x11"), or an
// empty string when none is chosen.
std::string FirstVideoDriver();

// After SDL_Init: when SDL started no driver, or fell back to an invisible one that the user did
// not ask for through SDL_VIDEODRIVER, the message the run stops with (naming what was tried and
// how to choose another frontend); otherwise empty.
std::string NoVisibleDisplay(bool sdlStarted);

} // namespace platform

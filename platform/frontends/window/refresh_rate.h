// How often the window's display refreshes, from what SDL says of its mode.
#pragma once

#include <optional>

namespace platform {

// Taken when the display does not say how often it refreshes, or says something no display does:
// the commonest refresh of today's displays.
constexpr int AssumedRefreshRate = 60;

// The refreshes a second SDL gives for the display's mode, when a display can have that many (24
// to 1000); none otherwise. SDL works the rate out from the mode's timings, which a virtual
// display (Xvfb's) leaves empty, so 0, and a broken one can make anything.
std::optional<int> PlausibleRefreshRate(int reported);

} // namespace platform

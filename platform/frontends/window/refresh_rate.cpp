// How often the window's display refreshes, from what SDL says of its mode.
#include "platform/frontends/window/refresh_rate.h"

namespace platform {

namespace {

// Film's 24 frames a second is the slowest refresh a display is set to; 1000 is beyond the
// fastest sold.
constexpr int SlowestRefreshRate = 24;
constexpr int FastestRefreshRate = 1000;

} // namespace

std::optional<int> PlausibleRefreshRate(int reported) {
    if (reported < SlowestRefreshRate || reported > FastestRefreshRate) {
        return std::nullopt;
    }
    return reported;
}

} // namespace platform

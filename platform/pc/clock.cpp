// The DOS clock: the time of day as the frontend keeps it, and the host's own.
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <ctime>

namespace platform {

DosTime DosGetTime() {
    return CurrentFrontend().TimeOfDay();
}

DosTime LocalTimeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
            static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

} // namespace platform

// The DOS clock: the time of day as the frontend keeps it, and the host's own.
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <ctime>

namespace platform {

namespace {

constexpr uint32_t SecondsPerDay = 24 * 60 * 60;
constexpr uint32_t Noon = 12 * 60 * 60;

} // namespace

DosTime DosGetTime() {
    return CurrentFrontend().TimeOfDay();
}

DosTime LocalTimeOfDay() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The demo reads the clock every frame, many thousand times within one second, and the
    // conversion to local time costs more than the reading: it is made once a second. The same
    // second always converts to the same local time (the C library reads the zone's rules once),
    // so the fields are those localtime_r would give. Each thread keeps its own.
    thread_local time_t convertedSecond = -1;
    thread_local tm local{};
    if (now.tv_sec != convertedSecond) {
        if (localtime_r(&now.tv_sec, &local) == nullptr) {
            local = tm{};
        }
        convertedSecond = now.tv_sec;
    }
    return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
            static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

DosTime SimulatedTimeOfDay(uint64_t frame, uint32_t framesPerSecond) {
    // Whole seconds and the hundredths of the remainder, kept apart so that no product can
    // overflow however long the run.
    const uint64_t seconds = frame / framesPerSecond;
    const uint64_t remainder = frame % framesPerSecond;
    const auto hundredths = static_cast<uint8_t>(remainder * 100 / framesPerSecond);
    const auto ofDay = static_cast<uint32_t>((Noon + seconds % SecondsPerDay) % SecondsPerDay);
    return DosTime{static_cast<uint8_t>(ofDay / 3600), static_cast<uint8_t>(ofDay / 60 % 60),
                   static_cast<uint8_t>(ofDay % 60), hundredths};
}

} // namespace platform

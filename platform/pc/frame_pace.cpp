// The pace of a slower machine: each frame held to its share of a second at the keyboard poll.
#include "platform/pc/frame_pace.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
Clock::duration FramePeriod{0};
Clock::time_point NextFrame{};

} // namespace

void LimitFrameRate(uint32_t fps) {
    FramePeriod = fps == 0
                      ? Clock::duration::zero()
                      : std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps;
    NextFrame = Clock::now() + FramePeriod;
}

// A slower machine finishes each frame no earlier than one period after the last. A frame that
// ran late starts the count afresh rather than letting the next ones catch up in a burst.
void HoldFrame() {
    if (FramePeriod == Clock::duration::zero()) {
        return;
    }
    const auto now = Clock::now();
    if (NextFrame > now) {
        std::this_thread::sleep_until(NextFrame);
        NextFrame += FramePeriod;
    } else {
        NextFrame = now + FramePeriod;
    }
}

} // namespace platform

// The BIOS keyboard poll, forwarded to the frontend, with the pace and the stop request it keeps.
#include "platform/pc/keyboard.h"

#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace platform {

namespace {

// Set from a signal handler, which may run on any of the process's threads (SDL has its own), so
// a lock-free atomic rather than a plain flag.
std::atomic<int> StopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

using Clock = std::chrono::steady_clock;
Clock::duration FramePeriod{0};
Clock::time_point NextFrame{};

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

} // namespace

void LimitFrameRate(uint32_t fps) {
    FramePeriod = fps == 0
                      ? Clock::duration::zero()
                      : std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps;
    NextFrame = Clock::now() + FramePeriod;
}

void RequestStop(int signal) {
    StopRequested.store(signal != 0 ? signal : SIGTERM, std::memory_order_relaxed);
}

int StopSignal() {
    return StopRequested.load(std::memory_order_relaxed);
}

namespace {

uint8_t StatusAfterKeystroke(int) {
    return 0;
}

StoppedRunStatus StatusOfStoppedRun = StatusAfterKeystroke;

} // namespace

void SetStoppedRunStatus(StoppedRunStatus status) {
    StatusOfStoppedRun = status != nullptr ? status : StatusAfterKeystroke;
}

void EndStoppedRun() {
    ExitProcess(StatusOfStoppedRun(StopSignal()));
}

bool BiosKeystrokeWaiting() {
    HoldFrame();
    const bool waiting = CurrentFrontend().PollKeystroke();
    return waiting || StopSignal() != 0;
}

} // namespace platform

// A request to stop the run, kept for the keyboard poll, and the end of a run stopped outside the
// frame loop.
#include "platform/pc/stop_request.h"

#include "platform/pc/pc.h"

#include "platform/pc/dos_files.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace platform {

namespace {

// Set from a signal handler, which may run on any of the process's threads (SDL has its own), so
// a lock-free atomic rather than a plain flag.
std::atomic<int> StopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

uint8_t StatusAfterKeystroke(int) {
    return 0;
}

StoppedRunStatus StatusOfStoppedRun = StatusAfterKeystroke;

} // namespace

void RequestStop(int signal) {
    StopRequested.store(signal != 0 ? signal : SIGTERM, std::memory_order_relaxed);
}

int StopSignal() {
    return StopRequested.load(std::memory_order_relaxed);
}

void SetStoppedRunStatus(StoppedRunStatus status) {
    StatusOfStoppedRun = status != nullptr ? status : StatusAfterKeystroke;
}

void EndStoppedRun() {
    ExitProcess(StatusOfStoppedRun(StopSignal()));
}

// _exit rather than exit: another thread is inside the display's libraries, holding their locks,
// and their exit-time clean-up (and the frontend's own) would wait for it.
void AbandonStoppedRun() {
    AbandonRun(StatusOfStoppedRun(StopSignal()));
}

void AbandonRun(uint8_t status) {
    CloseAllDosFiles();
    std::fflush(nullptr);
    _exit(status);
}

} // namespace platform

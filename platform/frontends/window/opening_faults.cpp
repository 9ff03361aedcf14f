// A lost display's faults inside SDL, libdecor and Mesa while the window opens.
//
// Each of these was seen with a compositor or X server killed in the first tenth of a second of
// the run: SDL's Wayland driver and libdecor's plugin, cleaning up after a start that failed,
// destroy objects the compositor never sent, and Mesa's GLX uses replies that a lost X connection
// never gives; each ends by SIGSEGV. Those libraries cannot be mended from here, so the fault
// itself is the sign: on the window's thread, while the window opens and only once the watch has
// seen the server gone, it means the display was lost, and the run ends as for any lost display.
// The thread cannot go on from the fault, nor unwind through code that faulted, so it stays
// parked in the handler until the process ends.
#include "platform/frontends/window/opening_faults.h"

#include "platform/frontends/window/display_watch.h"

#include <atomic>
#include <cstddef>

#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS};
constexpr size_t GuardedCount = sizeof(GuardedSignals) / sizeof(GuardedSignals[0]);

// The library's connection may see the server's end a moment before the watch's does (a fault
// 36 ms after an X server was killed found the watch still open, and a microsecond later it was
// closed): that long is waited for the watch to say, before a fault counts as a fault of ours.
constexpr int FaultConfirmMilliseconds = 250;

// Set on the window's thread for the length of the opening.
thread_local bool Opening = false;
std::atomic<bool> Parked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may not take a lock");
struct sigaction Previous[GuardedCount] {};

void PutPreviousBack(int number) {
    for (size_t i = 0; i < GuardedCount; ++i) {
        if (GuardedSignals[i] == number) {
            sigaction(number, &Previous[i], nullptr);
        }
    }
}

void OnFault(int number, siginfo_t* info, void*) {
    if (Opening && WatchedDisplayGoneHere(FaultConfirmMilliseconds)) {
        Parked.store(true);
        for (;;) {
            pause();
        }
    }
    // Not the lost display's: under the action before, a fault the processor raised comes again
    // when the handler returns, and one that was sent is sent again.
    PutPreviousBack(number);
    if (info == nullptr || info->si_code <= 0) {
        raise(number);
    }
}

sigset_t Faults() {
    sigset_t faults;
    sigemptyset(&faults);
    for (const int number : GuardedSignals) {
        sigaddset(&faults, number);
    }
    return faults;
}

} // namespace

OpeningFaultGuard::OpeningFaultGuard() {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < GuardedCount; ++i) {
        sigaction(GuardedSignals[i], &action, &Previous[i]);
    }
    // The window's thread holds every signal, and a fault on a thread that holds its signal ends
    // the process without a handler.
    const sigset_t faults = Faults();
    pthread_sigmask(SIG_UNBLOCK, &faults, &mask_);
    Opening = true;
}

OpeningFaultGuard::~OpeningFaultGuard() {
    Opening = false;
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (size_t i = 0; i < GuardedCount; ++i) {
        sigaction(GuardedSignals[i], &Previous[i], nullptr);
    }
}

bool OpeningFaultedOnLostDisplay() {
    return Parked.load();
}

} // namespace platform

// The signals that give the tty back: the stops, which then end the run through the normal
// shut-down, and the fatal ones, which then take their course.
#include "platform/frontends/terminal/tty_signals.h"

#include "platform/frontends/terminal/tty_settings.h"
#include "platform/pc/keyboard.h"

#include <array>
#include <cerrno>
#include <cstddef>

namespace platform {

namespace {

// A stack overflow leaves no room on the stack for the handler that gives the tty back, so the
// handlers run on this one: room for their frames and the way back (several times more under the
// sanitizers), and for what the kernel saves with even the widest vector registers. It serves the
// thread that takes the tty, the one that runs the frame loop.
constexpr size_t SignalStackBytes = 64 * 1024;
alignas(64) std::array<std::byte, SignalStackBytes> SignalStack;
stack_t PreviousSignalStack{};
bool OwnSignalStack = false;

struct CaughtSignal {
    int Number;
    bool Stops; // ends the run through the normal shut-down; otherwise fatal
    bool Installed = false;
    struct sigaction Previous {};
};

std::array<CaughtSignal, 9> CaughtSignals{{
    {SIGINT, true},
    {SIGTERM, true},
    {SIGHUP, true},
    {SIGQUIT, false},
    {SIGILL, false},
    {SIGABRT, false},
    {SIGBUS, false},
    {SIGFPE, false},
    {SIGSEGV, false},
}};

CaughtSignal* FindCaught(int number) {
    for (CaughtSignal& caught : CaughtSignals) {
        if (caught.Number == number) {
            return &caught;
        }
    }
    return nullptr;
}

void CallPrevious(const struct sigaction& previous, int number, siginfo_t* info, void* context) {
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(number, info, context);
    } else {
        previous.sa_handler(number);
    }
}

bool IsFunction(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

void OnStopSignal(int number, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    PutTtyBack();
    CaughtSignal* caught = FindCaught(number);
    if (caught != nullptr && IsFunction(caught->Previous)) {
        CallPrevious(caught->Previous, number, info, context);
    } else {
        // Nobody else listens for it: the run ends as after a keystroke, and the same signal
        // again, should the shut-down hang, gets its default action.
        RequestStop(number);
        signal(number, SIG_DFL);
    }
    errno = savedErrno;
}

bool IsFault(int number, const siginfo_t* info) {
    const bool faultKind =
        number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL;
    return faultKind && info != nullptr && info->si_code > 0;
}

void OnFatalSignal(int number, siginfo_t* info, void*) {
    PutTtyBack();
    CaughtSignal* caught = FindCaught(number);
    if (caught != nullptr) {
        sigaction(number, &caught->Previous, nullptr);
    } else {
        signal(number, SIG_DFL);
    }
    // A fault the processor raised comes again when the handler returns, now under the previous
    // action; one that was sent (kill, abort) is sent again, and is delivered on return.
    if (!IsFault(number, info)) {
        raise(number);
    }
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 &&
           (action.sa_sigaction == OnStopSignal || action.sa_sigaction == OnFatalSignal);
}

// Whatever alternate stack the thread had (a sanitizer sets one up) is put back afterwards.
void UseSignalStack() {
    stack_t ours{};
    ours.ss_sp = SignalStack.data();
    ours.ss_size = SignalStack.size();
    ours.ss_flags = 0;
    OwnSignalStack = sigaltstack(&ours, &PreviousSignalStack) == 0;
}

void DropSignalStack() {
    if (!OwnSignalStack) {
        return;
    }
    OwnSignalStack = false;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != SignalStack.data()) {
        return;
    }
    stack_t previous = PreviousSignalStack;
    previous.ss_flags &= ~SS_ONSTACK;
    sigaltstack(&previous, nullptr);
}

} // namespace

void CatchTtySignals() {
    UseSignalStack();
    for (CaughtSignal& caught : CaughtSignals) {
        caught.Installed = false;
        if (sigaction(caught.Number, nullptr, &caught.Previous) != 0 || IsOurs(caught.Previous) ||
            (!IsFunction(caught.Previous) && caught.Previous.sa_handler == SIG_IGN)) {
            continue;
        }
        struct sigaction action {};
        action.sa_sigaction = caught.Stops ? OnStopSignal : OnFatalSignal;
        sigemptyset(&action.sa_mask);
        for (const CaughtSignal& other : CaughtSignals) {
            if (other.Stops) {
                sigaddset(&action.sa_mask, other.Number);
            }
        }
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | (caught.Stops ? SA_RESTART : 0);
        caught.Installed = sigaction(caught.Number, &action, nullptr) == 0;
    }
}

void ReleaseTtySignals() {
    for (CaughtSignal& caught : CaughtSignals) {
        struct sigaction current {};
        if (caught.Installed && sigaction(caught.Number, nullptr, &current) == 0 &&
            IsOurs(current)) {
            sigaction(caught.Number, &caught.Previous, nullptr);
        }
        caught.Installed = false;
    }
    DropSignalStack();
}

StopSignalsHeld::StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const CaughtSignal& caught : CaughtSignals) {
        if (caught.Stops) {
            sigaddset(&held, caught.Number);
        }
    }
    sigprocmask(SIG_BLOCK, &held, &before_);
}

StopSignalsHeld::~StopSignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace platform

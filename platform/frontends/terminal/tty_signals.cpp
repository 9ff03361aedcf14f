// The signals that give the tty back: the stops, which then end the run through the normal
// shut-down, and the fatal ones, which then take their course.
#include "platform/frontends/terminal/tty_signals.h"

#include "platform/frontends/terminal/tty_settings.h"
#include "platform/pc/stop_request.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <poll.h>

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

enum class SignalKind {
    Stop,     // gives the tty back and ends the run through the normal shut-down
    Fatal,    // gives the tty back and ends the process as the signal would have
    JobStop,  // lends the tty to the shell and stops the job
    Continue, // takes the tty again
};

struct CaughtSignal {
    int Number = 0;
    SignalKind Kind = SignalKind::Fatal;
    bool Installed = false;
    struct sigaction Previous {};
};

// Every signal whose default action ends the process or stops it, and SIGCONT. The real-time
// signals are numbered at run time, so the table is filled on first use.
constexpr size_t MaxCaughtSignals = 64;
std::array<CaughtSignal, MaxCaughtSignals> CaughtSignals{};
size_t CaughtCount = 0;

void ListCaughtSignals() {
    if (CaughtCount != 0) {
        return;
    }
    const auto add = [](int number, SignalKind kind) {
        if (CaughtCount < CaughtSignals.size()) {
            CaughtSignals[CaughtCount++] = CaughtSignal{number, kind};
        }
    };
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        add(number, SignalKind::Stop);
    }
    for (const int number :
         {SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGTRAP, SIGSYS, SIGPIPE, SIGUSR1,
          SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT}) {
        add(number, SignalKind::Fatal);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        add(number, SignalKind::Fatal);
    }
    for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        add(number, SignalKind::JobStop);
    }
    add(SIGCONT, SignalKind::Continue);
}

CaughtSignal* FindCaught(int number) {
    for (size_t i = 0; i < CaughtCount; ++i) {
        if (CaughtSignals[i].Number == number) {
            return &CaughtSignals[i];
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
    PutTtyBackForGood();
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

void SetAction(int number, void (*handler)(int, siginfo_t*, void*));

// The job's stop, as the shell asked for it, with the shell's tty in place meanwhile. The signal
// is sent again under its default action; when the job goes on, SIGCONT's handler takes the tty
// again, and this handler puts itself back in place for the next stop.
void OnJobStop(int number, siginfo_t*, void*) {
    const int savedErrno = errno;
    LendTty();
    signal(number, SIG_DFL);
    raise(number);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, number);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    SetAction(number, OnJobStop);
    errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) {
    const int savedErrno = errno;
    ResumeTty();
    errno = savedErrno;
}

using Handler = void (*)(int, siginfo_t*, void*);

Handler HandlerOf(SignalKind kind) {
    switch (kind) {
    case SignalKind::Stop:
        return OnStopSignal;
    case SignalKind::JobStop:
        return OnJobStop;
    case SignalKind::Continue:
        return OnContinue;
    case SignalKind::Fatal:
        break;
    }
    return OnFatalSignal;
}

bool IsOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 &&
           (action.sa_sigaction == OnStopSignal || action.sa_sigaction == OnFatalSignal ||
            action.sa_sigaction == OnJobStop || action.sa_sigaction == OnContinue);
}

// The stops are held while any handler runs, so none lands half way through another's work; a
// stop of the job holds the other two as well, so that lending the tty from the background does
// not itself stop the job before the tty is lent. Faults are restarted after, stops too.
void SetAction(int number, Handler handler) {
    const CaughtSignal* caught = FindCaught(number);
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < CaughtCount; ++i) {
        const SignalKind kind = CaughtSignals[i].Kind;
        if (kind == SignalKind::Stop || (handler == OnJobStop && kind == SignalKind::JobStop)) {
            sigaddset(&action.sa_mask, CaughtSignals[i].Number);
        }
    }
    const bool restart = caught != nullptr && caught->Kind != SignalKind::Fatal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | (restart ? SA_RESTART : 0);
    sigaction(number, &action, nullptr);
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
    ListCaughtSignals();
    UseSignalStack();
    for (size_t i = 0; i < CaughtCount; ++i) {
        CaughtSignal& caught = CaughtSignals[i];
        caught.Installed = false;
        if (sigaction(caught.Number, nullptr, &caught.Previous) != 0 || IsOurs(caught.Previous) ||
            (!IsFunction(caught.Previous) && caught.Previous.sa_handler == SIG_IGN)) {
            continue;
        }
        SetAction(caught.Number, HandlerOf(caught.Kind));
        struct sigaction now {};
        caught.Installed = sigaction(caught.Number, nullptr, &now) == 0 && IsOurs(now);
    }
}

void ReleaseTtySignals() {
    for (size_t i = 0; i < CaughtCount; ++i) {
        CaughtSignal& caught = CaughtSignals[i];
        struct sigaction current {};
        if (caught.Installed && sigaction(caught.Number, nullptr, &current) == 0 &&
            IsOurs(current)) {
            sigaction(caught.Number, &caught.Previous, nullptr);
        }
        caught.Installed = false;
    }
    DropSignalStack();
}

// ppoll lets the stops through only while it sleeps: one that is ready at once returns its events
// and leaves a stop that came before (or during) it pending, so input that never pauses would
// never hear the stop. A stop already pending is delivered here first, by letting it through for
// a moment.
int WaitForTty(int fd, short events, int timeoutMilliseconds) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    sigset_t during = before;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigdelset(&during, number);
    }
    sigset_t pending;
    sigpending(&pending);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&pending, number) == 1 && sigismember(&before, number) == 1) {
            pthread_sigmask(SIG_SETMASK, &during, nullptr);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            errno = EINTR;
            return -1;
        }
    }
    timespec timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1'000'000L};
    pollfd watched{fd, events, 0};
    const int answer = ppoll(&watched, 1, timeoutMilliseconds < 0 ? nullptr : &timeout, &during);
    return answer > 0 ? watched.revents : answer;
}

StopSignalsHeld::StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&held, number);
    }
    sigprocmask(SIG_BLOCK, &held, &before_);
}

StopSignalsHeld::~StopSignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace platform

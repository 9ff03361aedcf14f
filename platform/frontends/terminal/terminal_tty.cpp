// The terminal's settings for the run: saved, changed, and put back on every way out.
//
// A signal handler may have to put the terminal back at any moment, so the saved state lives in
// globals and the way back uses only async-signal-safe calls (write, poll, fcntl, tcsetattr) with
// escape strings fixed in advance, on a signal stack set aside in advance.
#include "platform/frontends/terminal/terminal_tty.h"

#include "platform/pc/keyboard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The alternate screen keeps the shell's screen and cursor position aside for the run; leaving it
// brings both back. On the way out a cancel (CAN) first ends any escape sequence that a refresh
// left half sent, and the picture is cleared before the switch, so a terminal without an
// alternate screen is at least left blank rather than covered in half blocks. The cursor is
// shown again: whether it was shown before could only be learnt from an answer on standard
// input, which is never read, and a shell always shows it.
constexpr std::string_view EnterSequence = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view LeaveSequence = "\x18\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

// On the way back a full terminal gets this long to take the leaving sequence, then it is dropped.
constexpr int LeaveWaits = 20;
constexpr int LeaveWaitMilliseconds = 50;

struct TakenTerminal {
    int Input = -1;
    int Output = -1;
    // The screen too, or only the keyboard.
    bool Screen = false;
    // Picture bytes go through a description of the terminal of our own, opened non-blocking, so
    // the flag never touches the one the shell shares with us. Where the device cannot be opened
    // again, they go through Output with O_NONBLOCK set only for the length of each write.
    int Writer = -1;
    bool OwnWriter = false;
    int OutputFlags = 0;
    bool HaveSettings = false;
    termios Settings{};
};

TakenTerminal Terminal;
// Read and cleared by handlers that may run on any of the process's threads.
std::atomic<bool> Taken{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may not take a lock");

// A stack overflow leaves no room on the stack for the handler that gives the terminal back, so
// the handlers run on this one: room for their frames and the way back (several times more under
// the sanitizers), and for what the kernel saves with even the widest vector registers. It serves
// the thread that takes the terminal, the one that runs the frame loop.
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

void WriteAll(int fd, std::string_view bytes) {
    int waits = 0;
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < LeaveWaits) {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, LeaveWaitMilliseconds);
        } else {
            return;
        }
    }
}

// Async-signal-safe. Taken is cleared last, so a fatal signal that lands half way through the
// normal way back still finishes it.
void PutTerminalBack() {
    if (!Taken.load()) {
        return;
    }
    if (Terminal.Screen) {
        if (!Terminal.OwnWriter) {
            fcntl(Terminal.Output, F_SETFL, Terminal.OutputFlags);
        }
        WriteAll(Terminal.Writer, LeaveSequence);
    }
    if (Terminal.HaveSettings) {
        tcsetattr(Terminal.Input, TCSANOW, &Terminal.Settings);
    }
    Taken.store(false);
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
    PutTerminalBack();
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
    PutTerminalBack();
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

// A signal already ignored (nohup's SIGHUP) stays ignored.
void CatchSignals() {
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

// An action someone installed after ours is theirs to keep.
void ReleaseSignals() {
    for (CaughtSignal& caught : CaughtSignals) {
        struct sigaction current {};
        if (caught.Installed && sigaction(caught.Number, nullptr, &current) == 0 &&
            IsOurs(current)) {
            sigaction(caught.Number, &caught.Previous, nullptr);
        }
        caught.Installed = false;
    }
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

// Holds SIGINT, SIGTERM and SIGHUP while in scope, so their handler never runs between a check
// that the terminal is still taken and the write that relies on it.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const CaughtSignal& caught : CaughtSignals) {
            if (caught.Stops) {
                sigaddset(&held, caught.Number);
            }
        }
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~StopSignalsHeld() {
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

void OpenWriter(int output) {
    Terminal.OwnWriter = false;
    Terminal.Writer = output;
    if (isatty(output) == 1) {
        const char* name = ttyname(output);
        const int fd =
            name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd >= 0) {
            Terminal.Writer = fd;
            Terminal.OwnWriter = true;
        }
    }
}

// Non-canonical without echo; no INTR, QUIT or SUSP keys and no XON/XOFF, so those keys are plain
// bytes too; one byte is enough for a read. Output processing is left as it is.
termios PictureSettings(const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Non-canonical without echo, one byte enough for a read; the signal keys and flow control as
// they were.
termios KeyboardSettings(const termios& saved) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// From here on every way out puts the terminal back.
void HoldTerminal() {
    Taken.store(true);
    UseSignalStack();
    CatchSignals();
}

} // namespace

void TakeTerminal(int input, int output) {
    StopSignalsHeld held;
    if (Taken.load()) {
        return;
    }
    Terminal.Input = input;
    Terminal.Output = output;
    Terminal.Screen = true;
    const int flags = fcntl(output, F_GETFL);
    Terminal.OutputFlags = flags >= 0 ? flags : 0;
    OpenWriter(output);
    // The typed-ahead input stays where it is (TCSANOW, not TCSAFLUSH): on the PC too a key
    // pressed before the run is waiting in the keyboard buffer.
    Terminal.HaveSettings = isatty(input) == 1 && tcgetattr(input, &Terminal.Settings) == 0;
    if (Terminal.HaveSettings) {
        const termios raw = PictureSettings(Terminal.Settings);
        tcsetattr(input, TCSANOW, &raw);
    }
    HoldTerminal();
    WriteAll(Terminal.Writer, EnterSequence);
}

void TakeKeyboard(int input) {
    StopSignalsHeld held;
    termios saved{};
    if (Taken.load() || isatty(input) != 1 || tcgetattr(input, &saved) != 0) {
        return;
    }
    Terminal.Input = input;
    Terminal.Output = -1;
    Terminal.Screen = false;
    Terminal.Writer = -1;
    Terminal.OwnWriter = false;
    Terminal.HaveSettings = true;
    Terminal.Settings = saved;
    const termios keyboard = KeyboardSettings(saved);
    tcsetattr(input, TCSANOW, &keyboard);
    HoldTerminal();
}

void GiveBackTerminal() {
    StopSignalsHeld held;
    PutTerminalBack();
    ReleaseSignals();
    DropSignalStack();
    if (Terminal.OwnWriter) {
        close(Terminal.Writer);
        Terminal.OwnWriter = false;
    }
    Terminal.Writer = -1;
}

bool TerminalTaken() {
    return Taken.load();
}

size_t WriteToTerminal(std::string_view bytes) {
    StopSignalsHeld held;
    if (!Taken.load() || !Terminal.Screen || bytes.empty()) {
        return bytes.size();
    }
    if (!Terminal.OwnWriter) {
        fcntl(Terminal.Output, F_SETFL, Terminal.OutputFlags | O_NONBLOCK);
    }
    ssize_t n = 0;
    do {
        n = write(Terminal.Writer, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (!Terminal.OwnWriter) {
        fcntl(Terminal.Output, F_SETFL, Terminal.OutputFlags);
    }
    if (n >= 0) {
        return static_cast<size_t>(n);
    }
    return error == EAGAIN || error == EWOULDBLOCK ? 0 : bytes.size();
}

bool TerminalSize(int output, int input, int& columns, int& rows) {
    winsize size{};
    if ((ioctl(output, TIOCGWINSZ, &size) == 0 || ioctl(input, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        return true;
    }
    return false;
}

bool KeystrokeWaiting(int input) {
    pollfd in{input, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) {
        return false;
    }
    return (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace platform

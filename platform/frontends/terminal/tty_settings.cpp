// The tty's settings for the run: saved, changed, and put back on every way out.
//
// A signal handler may have to put the tty back at any moment, so the saved state lives in
// globals and the way back uses only async-signal-safe calls (write, fcntl, tcsetattr) with escape
// strings fixed in advance.
#include "platform/frontends/terminal/tty_settings.h"

#include "platform/frontends/terminal/tty_signals.h"
#include "platform/frontends/terminal/tty_writer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string_view>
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

int Input = -1;
// The screen too, or only the keyboard.
bool Screen = false;
bool HaveSettings = false;
termios Settings{};

// Read and cleared by handlers that may run on any of the process's threads.
std::atomic<bool> Taken{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may not take a lock");
// While the job is stopped the tty is the shell's: its settings and its screen are back.
std::atomic<bool> Lent{false};
std::atomic<unsigned> Retakes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a signal handler may not take a lock");

// A stand-in for the longest escape sequence a key sends, and for what a user can type ahead.
constexpr size_t MaxWaitingInput = 4096;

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

// The settings of the run, from those saved.
termios RunSettings() {
    return Screen ? PictureSettings(Settings) : KeyboardSettings(Settings);
}

// The bytes of the character that begins the input, when it is one a shell would only insert:
// printable ASCII, or a whole UTF-8 character beyond it. 0 for a control character, an escape
// sequence (which begins with ESC) or a broken character.
size_t PrintableKeyLength(const uint8_t* bytes, size_t count) {
    if (count == 0) {
        return 0;
    }
    const uint8_t first = bytes[0];
    if (first >= 0x20 && first < 0x7F) {
        return 1;
    }
    size_t length = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (count < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The C1 controls, U+0080..U+009F, are control characters too.
    if (first == 0xC2 && bytes[1] < 0xA0) {
        return 0;
    }
    return length;
}

// Takes everything waiting in the input queue, while the run's settings still keep it from being
// echoed, and puts back only a printable key at its head. Putting a byte back needs TIOCSTI, which
// a kernel may refuse; the key is lost then, never a control character kept.
void KeepOnlyAPrintableKey() {
    uint8_t waiting[MaxWaitingInput];
    size_t count = 0;
    pollfd in{Input, POLLIN, 0};
    while (count < sizeof waiting && poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0) {
        const ssize_t n = read(Input, waiting + count, sizeof waiting - count);
        if (n <= 0) {
            break;
        }
        count += static_cast<size_t>(n);
    }
    const size_t keep = PrintableKeyLength(waiting, count);
    for (size_t i = 0; i < keep; ++i) {
        ioctl(Input, TIOCSTI, &waiting[i]);
    }
}

// From here on every way out puts the tty back.
void HoldTty() {
    Taken.store(true);
    CatchTtySignals();
}

} // namespace

void TakeTty(int input, int output) {
    StopSignalsHeld held;
    if (Taken.load()) {
        return;
    }
    Lent.store(false);
    Input = input;
    Screen = true;
    OpenTtyWriter(output);
    // The typed-ahead input stays where it is (TCSANOW, not TCSAFLUSH): on the PC too a key
    // pressed before the run is waiting in the keyboard buffer.
    HaveSettings = isatty(input) == 1 && tcgetattr(input, &Settings) == 0;
    if (HaveSettings) {
        const termios raw = PictureSettings(Settings);
        tcsetattr(input, TCSANOW, &raw);
    }
    HoldTty();
    WriteAllToTty(EnterSequence);
}

void TakeKeyboard(int input) {
    StopSignalsHeld held;
    termios saved{};
    if (Taken.load() || isatty(input) != 1 || tcgetattr(input, &saved) != 0) {
        return;
    }
    Lent.store(false);
    Input = input;
    Screen = false;
    HaveSettings = true;
    Settings = saved;
    const termios keyboard = KeyboardSettings(saved);
    tcsetattr(input, TCSANOW, &keyboard);
    HoldTty();
}

// Taken is cleared last, so a fatal signal that lands half way through the normal way back still
// finishes it.
void PutTtyBack() {
    if (!Taken.load()) {
        return;
    }
    if (!Lent.load()) {
        LendTty();
    }
    Taken.store(false);
    Lent.store(false);
}

void LendTty() {
    if (!Taken.load() || Lent.load()) {
        return;
    }
    if (Screen) {
        WriteAllToTty(LeaveSequence);
    }
    if (HaveSettings) {
        tcsetattr(Input, TCSANOW, &Settings);
    }
    Lent.store(true);
}

// The settings the shell had when the run began are the ones kept for the end: whatever the shell
// set for itself while the job was stopped is its own.
void ResumeTty() {
    if (!Taken.load()) {
        return;
    }
    if (HaveSettings) {
        const termios run = RunSettings();
        tcsetattr(Input, TCSANOW, &run);
    }
    if (Screen) {
        WriteAllToTty(EnterSequence);
    }
    Lent.store(false);
    Retakes.fetch_add(1);
}

unsigned TtyRetakes() {
    return Retakes.load();
}

void GiveBackTty() {
    StopSignalsHeld held;
    if (Taken.load() && HaveSettings && !Lent.load()) {
        KeepOnlyAPrintableKey();
    }
    PutTtyBack();
    ReleaseTtySignals();
    CloseTtyWriter();
}

bool TtyTaken() {
    return Taken.load();
}

bool TtySize(int output, int input, int& columns, int& rows) {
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

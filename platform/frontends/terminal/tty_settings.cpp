// The tty's settings for the run: saved, changed, and put back on every way out.
//
// A signal handler may have to put the tty back at any moment, so the saved state lives in
// globals and the way back uses only async-signal-safe calls (write, fcntl, tcsetattr) with escape
// strings fixed in advance.
#include "platform/frontends/terminal/tty_settings.h"

#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/tty_input.h"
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
// input, which is never read, and a shell always shows it. Bracketed paste (mode 2004) is asked
// for the run, so that a paste into the picture comes marked from start to end and the way back
// can drain it whole (tty_input.h); it is left off, as a shell expects of a program that ends
// (readline asks for it again at its prompt).
constexpr std::string_view EnterSequence = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
constexpr std::string_view LeaveSequence = "\x18\x1b[0m\x1b[2J\x1b[?2004l\x1b[?25h\x1b[?1049l";

int Input = -1;
std::string_view Farewell;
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
std::atomic<unsigned> Lends{0};
// The way back is under way, in code a signal may interrupt while it waits (for a stalled
// terminal, or for the input to go quiet); a stop signal then asks it to hurry rather than start a
// second one.
std::atomic<bool> GoingBack{false};
std::atomic<bool> Hurry{false};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a signal handler may not take a lock");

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

// For a write of the way in, which a stop signal may interrupt to give the tty back meanwhile.
bool TtyNoLongerOurs() {
    return !Taken.load() || Lent.load();
}

// From here on every way out puts the tty back.
void HoldTty() {
    Taken.store(true);
    CatchTtySignals();
}

} // namespace

void TakeTty(int input, int output, std::string_view farewell) {
    StopSignalsHeld held;
    if (Taken.load()) {
        return;
    }
    Lent.store(false);
    Input = input;
    Screen = true;
    Farewell = farewell;
    OpenTtyWriter(output);
    // The typed-ahead input stays where it is (TCSANOW, not TCSAFLUSH): on the PC too a key
    // pressed before the run is waiting in the keyboard buffer.
    HaveSettings = isatty(input) == 1 && tcgetattr(input, &Settings) == 0;
    if (HaveSettings) {
        const termios raw = PictureSettings(Settings);
        tcsetattr(input, TCSANOW, &raw);
    }
    HoldTty();
    WriteAllToTty(EnterSequence, TtyNoLongerOurs);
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

namespace {

bool HurryAsked() {
    return Hurry.load();
}

// The screen and the settings as they were, for the end of the run or a stop of the job. The
// leaving sequence is written whole however long a stalled terminal takes (tmux's server stopped,
// a link that holds still), and the input drained of what the user typed or pasted, before the
// settings are put back: until then nothing that arrives is echoed.
void GoBack(bool keepKey) {
    Hurry.store(false);
    GoingBack.store(true);
    if (Screen) {
        // A cancel first ends whatever escape sequence a refresh left half sent.
        if (!Farewell.empty()) {
            WriteAllToTty("\x18", HurryAsked);
            WriteAllToTty(Farewell, HurryAsked);
        }
        // The pixels handed over and not yet read go too: the image is gone, and no object of
        // the run is left in shared memory or the temporary folder.
        RemoveAllKittyHandovers();
        WriteAllToTty(LeaveSequence, HurryAsked);
    }
    if (HaveSettings) {
        DrainTtyInput(Input, keepKey, HurryAsked);
        tcsetattr(Input, TCSANOW, &Settings);
    }
    GoingBack.store(false);
}

// Taken is cleared last, so a fatal signal that lands half way through the normal way back still
// finishes it.
void PutTtyBackKeeping(bool keepKey) {
    if (!Taken.load()) {
        return;
    }
    if (GoingBack.load()) {
        Hurry.store(true);
        return;
    }
    if (!Lent.load()) {
        GoBack(keepKey);
    }
    Taken.store(false);
    Lent.store(false);
}

} // namespace

void PutTtyBack() {
    PutTtyBackKeeping(false);
}

void PutTtyBackForGood() {
    if (Taken.load() && GoingBack.load()) {
        if (HaveSettings) {
            tcsetattr(Input, TCSANOW, &Settings);
        }
        if (Screen) {
            RemoveAllKittyHandovers();
            WriteToTty(LeaveSequence);
        }
        Taken.store(false);
        return;
    }
    PutTtyBack();
}

// A stop of the job during the way back leaves the tty as it stands: the way back goes on when
// the job does.
void LendTty() {
    if (!Taken.load() || Lent.load() || GoingBack.load()) {
        return;
    }
    GoBack(false);
    Lends.fetch_add(1);
    Lent.store(true);
}

// The settings the shell had when the run began are the ones kept for the end: whatever the shell
// set for itself while the job was stopped is its own. The screen is not written here: the
// continue may come in the middle of a refresh, between two writes of it that cut an escape
// sequence or a character in two, and bytes of ours there would be read as the rest of it (tmux
// drops the character cut in two and the first whole one after, so a row of the redraw came out
// one cell short). The frame loop enters the screen itself, between two refreshes (EnterTtyAgain).
void ResumeTty() {
    if (!Taken.load() || GoingBack.load()) {
        return;
    }
    if (HaveSettings) {
        const termios run = RunSettings();
        tcsetattr(Input, TCSANOW, &run);
    }
    Lent.store(false);
    Retakes.fetch_add(1);
}

// The tty counts as the run's again before the screen is entered, so that a stop signal while a
// stalled terminal holds that write back puts it back in full.
void EnterTtyAgain() {
    StopSignalsHeld held;
    if (!Taken.load() || Lent.load() || GoingBack.load() || !Screen) {
        return;
    }
    WriteAllToTty(EnterSequence, TtyNoLongerOurs);
}

unsigned TtyRetakes() {
    return Retakes.load();
}

unsigned TtyLends() {
    return Lends.load();
}

void GiveBackTty() {
    StopSignalsHeld held;
    PutTtyBackKeeping(true);
    ReleaseTtySignals();
    CloseTtyWriter();
}

bool TtyTaken() {
    return Taken.load();
}

bool TtyLent() {
    return Lent.load();
}

bool TtySize(int output, int input, int& columns, int& rows, int* width, int* height) {
    winsize size{};
    if ((ioctl(output, TIOCGWINSZ, &size) == 0 || ioctl(input, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        if (width != nullptr && height != nullptr) {
            *width = size.ws_xpixel;
            *height = size.ws_ypixel;
        }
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

// Emptying the tty's input on the way back: the key that ended the run kept, a paste drained.
#pragma once

namespace platform {

// The input queue of the tty on input, emptied of everything typed or pasted during the run, so
// none of it reaches the shell: what is waiting, and what keeps arriving, until the input has been
// quiet for TtyInputQuietMilliseconds. A bracketed paste (the terminal marks it when the picture
// asks, see tty_settings.cpp) is drained until its end marker however long it pauses. A paste
// that never ends is cut off after TtyInputDrainMilliseconds; a stop signal after which giveUp
// answers true cuts the drain short too. With keepKey, the key at the head of the input (the one
// that ended the run) is put back when it is a printable character: a control character or an
// escape sequence would act on the shell at once (Ctrl+D ends it, an arrow recalls a command).
// Putting it back needs TIOCSTI, which a kernel may refuse; the key is lost then, never a control
// character kept. Call it while the run's settings still hold, so that nothing drained is
// echoed. Async-signal-safe.
void DrainTtyInput(int input, bool keepKey, bool (*giveUp)());

// A pasting terminal or a link writes its chunks well within this of each other; a person types
// no key this fast after the one that ends the run. It is also what every way back costs when the
// input is quiet.
constexpr int TtyInputQuietMilliseconds = 100;
constexpr int TtyInputDrainMilliseconds = 2000;

} // namespace platform

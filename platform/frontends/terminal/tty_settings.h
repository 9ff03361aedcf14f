// Taking the tty (the controlling terminal) for a run and giving it back exactly as it was.
#pragma once

#include <string_view>

namespace platform {

// Takes the tty whose keyboard is input and whose screen is output, for the terminal frontend's
// picture: its alternate screen, the cursor hidden, and input non-canonical with no echo, no
// signal keys and no flow control, so that every key (Ctrl+C, Ctrl+Z and Ctrl+S too) is a
// keystroke like any other. Everything changed is saved first. Until the tty is given back, the
// signals of tty_signals.h give it back on every way out. One tty at a time: a second call (of
// this or TakeKeyboard) before GiveBackTty does nothing.
// farewell, a string that lives as long as the program, is written on every way back before the
// screen is left: what erases a picture the terminal keeps apart from its cells (kitty's image).
void TakeTty(int input, int output, std::string_view farewell = {});

// Takes only the keyboard of the tty on input, for a run whose picture is not on it: input
// non-canonical with no echo, so one key press is a keystroke at once and is not echoed into the
// output; the signal keys still send their signals. The screen is never written. Given back as
// TakeTty's is, by GiveBackTty and on the same signals. Nothing happens when input is no tty.
void TakeKeyboard(int input);

// Puts back what TakeTty or TakeKeyboard changed: the main screen as it was and the cursor shown
// (after TakeTty), every tty setting, the signal actions and the signal stack. Safe to call more
// than once and after a signal already did it. The leaving sequence is written whole, however
// long a stalled terminal holds it back; only a stop signal (SIGINT, SIGTERM, SIGHUP) cuts that
// wait short. Everything typed or pasted during the run is drained from the input first
// (tty_input.h), so none of it reaches the shell, except the key that ended the run when it is
// a printable character.
void GiveBackTty();

// Whether the tty is taken: from TakeTty or TakeKeyboard until it is given back.
bool TtyTaken();

// Whether the tty is lent to the shell for a stop of the job (LendTty), until the job goes on.
bool TtyLent();

// The size in cells of the tty on either descriptor; false when neither says. The size in
// pixels too where asked for, 0 where the terminal does not tell it.
bool TtySize(int output, int input, int& columns, int& rows, int* width = nullptr,
             int* height = nullptr);

// Whether a keystroke is waiting: a byte can be read from input, or never will be (end of file,
// hung up). Nothing is read.
bool KeystrokeWaiting(int input);

// For the signal handlers, all async-signal-safe. PutTtyBack puts the screen and the settings back,
// as GiveBackTty does (but keeps no key), and leaves the handlers and the signal stack in place;
// landing in a way back already under way (a stop signal while it waits), it asks that one to
// hurry instead. PutTtyBackForGood, for a fatal signal, is the same except there: the process
// ends next, so the settings go back at once and the screen gets what it takes of the leaving
// sequence without a wait. LendTty does the way back for a stop of the job (Ctrl+Z in a shell),
// so the shell is usable while the run is stopped, and ResumeTty takes the tty again when the job
// goes on: the run's settings, and the screen asked of the terminal frontend (TtyRetakes), which
// the handler does not write itself.
void PutTtyBack();
void PutTtyBackForGood();
void LendTty();
void ResumeTty();

// How many times the tty has been taken again after a stop of the job (any continue, the stops
// that cannot be caught too); a change asks the terminal frontend to enter the screen again
// (EnterTtyAgain) and draw it whole, once the refresh in flight is finished or dropped.
unsigned TtyRetakes();

// How many times the tty has been lent to the shell for a stop of the job: a change means the
// screen the refresh in flight was for has been left, and the rest of it is dropped.
unsigned TtyLends();

// For the frame loop after a retake, between two refreshes: the alternate screen, the cursor
// hidden and bracketed paste, as TakeTty writes them.
void EnterTtyAgain();

} // namespace platform

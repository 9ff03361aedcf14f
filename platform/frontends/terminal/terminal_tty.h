// Taking the terminal for the picture and giving it back exactly as it was, on every way out.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Takes the terminal whose keyboard is input and whose screen is output: its alternate screen, the
// cursor hidden, and input non-canonical with no echo, no signal keys and no flow control, so that
// every key (Ctrl+C, Ctrl+Z and Ctrl+S too) is a keystroke like any other. Everything changed is
// saved first. Until the terminal is given back, SIGINT, SIGTERM and SIGHUP give it back at once
// and then end the run through the normal shut-down (the handler installed before is called, or
// else the stand-in PC is asked to stop), and a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGQUIT) gives it back and then takes its course under the action installed before.
// The handlers run on an alternate signal stack of their own, so that a stack overflow gives the
// terminal back too. One terminal at a time: a second call (of this or TakeKeyboard) before
// GiveBackTerminal does nothing.
void TakeTerminal(int input, int output);

// Takes only the keyboard of the terminal on input, for a run whose picture is not on it: input
// non-canonical with no echo, so one key press is a keystroke at once and is not echoed into the
// output; the signal keys still send their signals. The screen is never written. Given back as
// TakeTerminal's is, by GiveBackTerminal and on the same signals. Nothing happens when input is
// no terminal.
void TakeKeyboard(int input);

// Puts back what TakeTerminal or TakeKeyboard changed: the main screen as it was and the cursor
// shown (after TakeTerminal), every terminal setting, the signal actions and the signal stack.
// Safe to call more than once and after a signal already did it.
void GiveBackTerminal();

// Whether the terminal is taken: from TakeTerminal or TakeKeyboard until it is given back.
bool TerminalTaken();

// Writes as much of bytes as the terminal takes at once, never waiting for a slow one, and returns
// how many it took. When only the keyboard was taken, once the terminal has been given back, or
// when it can no longer be written at all (hung up), nothing reaches it and every byte counts as
// taken.
size_t WriteToTerminal(std::string_view bytes);

// The size in cells of the terminal on either descriptor; false when neither says.
bool TerminalSize(int output, int input, int& columns, int& rows);

// Whether a keystroke is waiting: a byte can be read from input, or never will be (end of file,
// hung up). Nothing is read.
bool KeystrokeWaiting(int input);

} // namespace platform

// Asking the terminal what it can draw: kitty's graphics query and the primary device attributes.
#pragma once

namespace platform {

struct TerminalAnswers {
    bool Answered = false; // any reply came
    bool Kitty = false;    // it answered kitty's graphics query with OK
    bool Sixel = false;    // its device attributes name sixel graphics (4)
    // It read, and removed, a probe image left in shared memory, or in a temporary file: it is
    // on this machine and can be handed the pixels so.
    bool SharedMemory = false;
    bool TemporaryFile = false;
};

// Asks the terminal on output, reading the replies from input: kitty's graphics query (a 1x1
// image of id 31 that is only checked, never stored) and then the primary device attributes,
// which every terminal answers, so their reply ends the wait; at most timeoutMilliseconds
// without one. The tty is set to take input without echo for the length of the wait, so no
// reply is ever shown, and the stop signals are held meanwhile. The replies are taken out of
// the input; anything else that was typed meanwhile is put back (TIOCSTI) for the run to see.
// Nothing is asked when either descriptor is no terminal.
// With probeMedia the same query is first asked of a 1x1 image in a shared memory object (id 32)
// and in a temporary file (id 33), which are removed once the answers are in, whatever came.
TerminalAnswers AskTerminal(int input, int output, int timeoutMilliseconds,
                            bool probeMedia = false);

// How long a run waits for the replies: under a second, enough for a link of a few hundred
// milliseconds' round trip or a terminal busy drawing. A reply later than this reaches the run as
// keystrokes and ends it.
constexpr int TerminalQueryMilliseconds = 800;

} // namespace platform

// Counts how often what an X server shows changes, for bench/terminal_rates.sh: the largest
// window on its screen (the terminal's) taken again and again for some seconds.
//
// Usage: kalidrome-screen-changes DISPLAY SECONDS
// Prints one line: "samples N changes C blank B seconds S width W height H": C captures differed
// from the one before and showed something, B differed and held two colours at most (a terminal
// that dropped its picture before drawing the next, as kitty does with an image whose
// replacement is on its way).
#include "tests/support/screen_changes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kalidrome-screen-changes DISPLAY SECONDS\n");
        return 2;
    }
    support::ScreenChanges counted;
    std::string error;
    if (!support::CountScreenChanges(argv[1], std::atof(argv[2]), counted, error)) {
        std::fprintf(stderr, "kalidrome-screen-changes: %s\n", error.c_str());
        return 1;
    }
    std::printf("samples %ld changes %ld blank %ld seconds %.3f width %d height %d\n",
                counted.Samples, counted.Changes, counted.Blank, counted.Seconds, counted.Width,
                counted.Height);
    return 0;
}

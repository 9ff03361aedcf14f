// Counting how often what an X server shows changes: the largest window on its screen taken
// again and again, for the refreshes a terminal under Xvfb actually drew.
#pragma once

#include <string>

namespace support {

struct ScreenChanges {
    long Samples = 0;
    // Captures that differed from the one before and showed something.
    long Changes = 0;
    // Captures that differed and held two colours at most: a terminal that dropped its picture
    // before drawing the next (kitty, with an image whose replacement is on its way).
    long Blank = 0;
    double Seconds = 0;
    int Width = 0;
    int Height = 0;
};

// Takes the largest mapped top-level window of display again and again for seconds. False, with
// the reason in error, when the display or a window cannot be had.
bool CountScreenChanges(const std::string& display, double seconds, ScreenChanges& counted,
                        std::string& error);

} // namespace support

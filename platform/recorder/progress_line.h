// The recorder's progress on a terminal: frames done of N, frames a second and time left, on one
// line of stderr redrawn in place.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

class ProgressLine {
public:
    // Shows nothing unless enabled (stderr a terminal, and not --quiet).
    ProgressLine(bool enabled, uint64_t total);

    // Frame done of total: redraws the line once the recording has taken more than a second, and
    // then at most four times a second.
    void Show(uint64_t done);

    // Removes the line, if one was drawn, so the terminal is as it was. Async-signal-safe, and safe
    // to call more than once.
    void Clear();

private:
    bool enabled_;
    bool drawn_ = false;
    uint64_t total_;
    timespec start_{};
    double next_ = 1.0;
};

// Whether stderr is a terminal, where a progress line can be redrawn in place.
bool StderrIsTerminal();

// The line's text for a terminal of the given width: the longest of its forms that leaves the
// last three columns free (for the "^C" a terminal echoes after it, and the last column, where
// some wrap at once), so the line never wraps: a wrapped line cannot be redrawn in place, and each
// redraw would leave a row behind. The forms: "kalidrome-record: frame D of N, F fps, L s left",
// then without the name, "D/N, F fps, L s left", "D/N, L s left", "D/N", and nothing at all where
// even that does not fit.
std::string ProgressText(uint64_t done, uint64_t total, double rate, double left, int columns);

// The width of the terminal on stderr, read afresh each time so a resized one is followed; 80
// where it cannot be told.
int StderrColumns();

} // namespace platform

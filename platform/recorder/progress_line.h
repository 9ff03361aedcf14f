// The recorder's progress on a terminal: frames done of N, frames a second and time left, on one
// line of stderr redrawn in place.
#pragma once

#include <cstdint>
#include <ctime>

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

} // namespace platform

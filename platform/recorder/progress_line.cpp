// A progress line on stderr, redrawn with a carriage return and cleared with the ANSI erase.
#include "platform/recorder/progress_line.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <unistd.h>

namespace platform {

namespace {

// A recording that ends within a second shows nothing; a longer one redraws at most this often.
constexpr double FirstShow = 1.0;
constexpr double Interval = 0.25;

double SecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

} // namespace

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

ProgressLine::ProgressLine(bool enabled, uint64_t total) : enabled_(enabled), total_(total) {
    clock_gettime(CLOCK_MONOTONIC, &start_);
    next_ = FirstShow;
}

void ProgressLine::Show(uint64_t done) {
    if (!enabled_) {
        return;
    }
    const double elapsed = SecondsSince(start_);
    if (elapsed < next_) {
        return;
    }
    next_ = elapsed + Interval;
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "\rkalidrome-record: frame %" PRIu64 " of %" PRIu64
                                     ", %.0f fps, %.0f s left\033[K",
                                     done, total_, rate, left);
    if (length > 0) {
        WriteAll(line, std::min(static_cast<size_t>(length), sizeof line - 1));
        drawn_ = true;
    }
}

void ProgressLine::Clear() {
    if (drawn_) {
        drawn_ = false;
        constexpr char Erase[] = "\r\033[K";
        WriteAll(Erase, sizeof Erase - 1);
    }
}

} // namespace platform

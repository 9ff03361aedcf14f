// A progress line on stderr, redrawn with a carriage return and cleared with the ANSI erase.
#include "platform/recorder/progress_line.h"

#include <cinttypes>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// A recording that ends within a second shows nothing; a longer one redraws at most this often.
constexpr double FirstShow = 1.0;
constexpr double Interval = 0.25;

// Left free after the line: the last column, where some terminals wrap at once, and two for the
// "^C" the terminal echoes after it on Ctrl+C, which would otherwise wrap and leave the line above
// where the final clear cannot reach it.
constexpr int64_t FreeColumns = 3;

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

std::string ProgressText(uint64_t done, uint64_t total, double rate, double left, int columns) {
    char forms[5][160];
    std::snprintf(forms[0], sizeof forms[0],
                  "kalidrome-record: frame %" PRIu64 " of %" PRIu64 ", %.0f fps, %.0f s left", done,
                  total, rate, left);
    std::snprintf(forms[1], sizeof forms[1],
                  "frame %" PRIu64 " of %" PRIu64 ", %.0f fps, %.0f s left", done, total, rate,
                  left);
    std::snprintf(forms[2], sizeof forms[2], "%" PRIu64 "/%" PRIu64 ", %.0f fps, %.0f s left", done,
                  total, rate, left);
    std::snprintf(forms[3], sizeof forms[3], "%" PRIu64 "/%" PRIu64 ", %.0f s left", done, total,
                  left);
    std::snprintf(forms[4], sizeof forms[4], "%" PRIu64 "/%" PRIu64, done, total);
    for (const char* form : forms) {
        const std::string text(form);
        if (static_cast<int64_t>(text.size()) + FreeColumns <= columns) {
            return text;
        }
    }
    return "";
}

int StderrColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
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
    const std::string text = ProgressText(done, total_, rate, left, StderrColumns());
    if (text.empty()) {
        // Too narrow for any form: whatever was drawn at a wider size goes.
        Clear();
        return;
    }
    const std::string line = "\r" + text + "\033[K";
    WriteAll(line.data(), line.size());
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (drawn_) {
        drawn_ = false;
        constexpr char Erase[] = "\r\033[K";
        WriteAll(Erase, sizeof Erase - 1);
    }
}

} // namespace platform

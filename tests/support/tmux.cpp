// A tmux server of the test's own, and reading back the cells its pane shows.
#include "tests/support/tmux.h"

#include "tests/support/background_process.h"
#include "tests/support/process.h"

#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace support {

namespace {

std::string FindTmux() {
    std::string tmux = FindOnPath("tmux");
    if (tmux.empty()) {
        throw std::runtime_error("tmux is not installed");
    }
    return tmux;
}

std::string UniqueSocketName() {
    static std::atomic<int> counter{0};
    return "kalidrome-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::vector<uint32_t> SgrParameters(std::string_view text) {
    std::vector<uint32_t> parameters;
    uint32_t value = 0;
    for (const char c : text) {
        if (c == ';' || c == ':') {
            parameters.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    parameters.push_back(value);
    return parameters;
}

// Applies one SGR sequence's colour parameters; the other attributes play no part here.
void ApplySgr(std::string_view text, TerminalColour& foreground, TerminalColour& background) {
    const std::vector<uint32_t> p = SgrParameters(text);
    for (size_t i = 0; i < p.size(); ++i) {
        const uint32_t code = p[i];
        TerminalColour* target =
            code == 38 || code == 39 || (code >= 30 && code <= 37) || (code >= 90 && code <= 97)
                ? &foreground
                : &background;
        if (code == 0) {
            foreground = {};
            background = {};
        } else if ((code == 38 || code == 48) && i + 2 < p.size() && p[i + 1] == 5) {
            *target = {TerminalColour::Kind::Indexed, p[i + 2]};
            i += 2;
        } else if ((code == 38 || code == 48) && i + 4 < p.size() && p[i + 1] == 2) {
            *target = {TerminalColour::Kind::Rgb, p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]};
            i += 4;
        } else if (code == 39 || code == 49) {
            *target = {};
        } else if ((code >= 30 && code <= 37) || (code >= 40 && code <= 47)) {
            *target = {TerminalColour::Kind::Indexed, code % 10};
        } else if ((code >= 90 && code <= 97) || (code >= 100 && code <= 107)) {
            *target = {TerminalColour::Kind::Indexed, 8 + code % 10};
        }
    }
}

size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    return lead >= 0xC0 ? 2 : 1;
}

} // namespace

TerminalScreen ParseCapture(std::string_view capture, int columns) {
    TerminalScreen screen;
    std::vector<TerminalCell> line;
    TerminalColour foreground;
    TerminalColour background;
    size_t i = 0;
    while (i < capture.size()) {
        const char c = capture[i];
        if (c == '\n') {
            line.resize(static_cast<size_t>(columns));
            screen.push_back(std::move(line));
            line.clear();
            ++i;
        } else if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            const size_t end = capture.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                     "abcdefghijklmnopqrstuvwxyz",
                                                     i + 2);
            if (end == std::string_view::npos) {
                break;
            }
            if (capture[end] == 'm') {
                ApplySgr(capture.substr(i + 2, end - i - 2), foreground, background);
            }
            i = end + 1;
        } else {
            const size_t length = Utf8Length(static_cast<unsigned char>(c));
            line.push_back({std::string(capture.substr(i, length)), foreground, background});
            i += length;
        }
    }
    if (!line.empty()) {
        line.resize(static_cast<size_t>(columns));
        screen.push_back(std::move(line));
    }
    return screen;
}

TmuxPane::TmuxPane(int columns, int rows, const std::string& command)
    : tmux_(FindTmux()), socket_(UniqueSocketName()) {
    Run({"new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
         std::to_string(rows), command});
    // A job of the server's own asks every second whether this process is still there, and ends
    // the server once it is not. The destructor's kill-server ends the job with the server.
    // The socket name holds no quote, and a path of tmux with one in it is not supported.
    const std::string watch = "while kill -0 " + std::to_string(getpid()) +
                              " 2>/dev/null; do sleep 1; done; '" + tmux_ + "' -L '" + socket_ +
                              "' -f /dev/null kill-server";
    try {
        Run({"run-shell", "-b", watch});
    } catch (...) {
        Run({"kill-server"});
        throw;
    }
}

TmuxPane::~TmuxPane() {
    try {
        Run({"kill-server"});
    } catch (...) {
        // A server that is gone already has nothing left to end.
    }
}

std::string TmuxPane::CaptureText() const {
    return Run({"capture-pane", "-p", "-t", "test"});
}

TerminalScreen TmuxPane::CaptureCells() const {
    const int columns = std::stoi(Query("#{pane_width}"));
    // -N keeps the blanks at the ends of lines, which are cells of the picture too.
    return ParseCapture(Run({"capture-pane", "-p", "-e", "-N", "-t", "test"}), columns);
}

std::string TmuxPane::Query(const std::string& format) const {
    std::string answer = Run({"display-message", "-p", "-t", "test", format});
    while (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    return answer;
}

void TmuxPane::SendKey(const std::string& key) const {
    Run({"send-keys", "-t", "test", key});
}

void TmuxPane::Paste(const std::string& file, bool bracketed) const {
    Run({"load-buffer", "-b", "pasted", file});
    std::vector<std::string> paste = {"paste-buffer", "-d", "-b", "pasted", "-t", "test"};
    if (bracketed) {
        paste.push_back("-p");
    }
    Run(paste);
}

int TmuxPane::ServerPid() const {
    return std::stoi(Query("#{pid}"));
}

void TmuxPane::Resize(int columns, int rows) const {
    Run({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxPane::Run(std::vector<std::string> arguments) const {
    ProcessOptions options;
    options.Argv = {tmux_, "-L", socket_, "-f", "/dev/null"};
    options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
    // A test run from inside tmux must still start a server of its own.
    options.Environment = {{"TMUX", std::nullopt}};
    options.KillAfterSeconds = 30;
    const ProcessResult result = RunProcess(options);
    if (result.ExitStatus != 0) {
        throw std::runtime_error("tmux " + arguments.front() + " failed: " + result.Stderr);
    }
    return result.Stdout;
}

} // namespace support

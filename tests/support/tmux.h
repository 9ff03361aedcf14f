// A tmux pane of a fixed size for end-to-end tests, and what it shows, cell by cell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct TerminalColour {
    enum class Kind { Default, Indexed, Rgb };
    Kind Type = Kind::Default;
    // The palette index, or 0xRRGGBB.
    uint32_t Value = 0;
    friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

struct TerminalCell {
    std::string Text; // the cell's character as UTF-8; empty past the end of a line
    TerminalColour Foreground;
    TerminalColour Background;
    friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// Rows of cells, top first, each as long as the pane is wide.
using TerminalScreen = std::vector<std::vector<TerminalCell>>;

// The cells of a capture-pane -p -e listing: characters with the colours its SGR sequences give.
TerminalScreen ParseCapture(std::string_view capture, int columns);

class TmuxPane {
public:
    // Starts a tmux server on a socket of its own (never the user's tmux, no configuration file)
    // with one detached window of columns x rows whose pane runs command through the shell.
    // The server watches the process that started it and ends, with everything in the pane, at
    // most a second or two after that process does, however it ended (a test killed for taking
    // too long included). Throws std::runtime_error when tmux cannot be started.
    TmuxPane(int columns, int rows, const std::string& command);
    // Ends the server and everything still running in the pane.
    ~TmuxPane();

    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The visible screen as plain text, one line a row.
    std::string CaptureText() const;
    // The visible screen with colours.
    TerminalScreen CaptureCells() const;
    // A tmux format such as "#{alternate_on}" expanded for the pane.
    std::string Query(const std::string& format) const;
    // Types a key as tmux names it ("q", "C-c", "Enter").
    void SendKey(const std::string& key) const;
    // Pastes the content of file into the pane as a terminal pastes it, marked with bracketed
    // paste's start and end when bracketed and the program in the pane asked for them.
    void Paste(const std::string& file, bool bracketed) const;
    // The server's process, which a test may stop and continue as a stalled terminal.
    int ServerPid() const;
    // Makes the window (and so the pane) this size; the program in it gets SIGWINCH.
    void Resize(int columns, int rows) const;

private:
    std::string Run(std::vector<std::string> arguments) const;

    std::string tmux_;
    std::string socket_;
};

} // namespace support

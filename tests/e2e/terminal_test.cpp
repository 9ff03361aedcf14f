// The demo in a tmux pane: the picture, the keys that end it, the terminal left as it was found.
#include "platform/frontends/terminal/terminal_colour.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "tests/support/background_process.h"
#include "tests/support/demo_palette.h"
#include "tests/support/process.h"
#include "tests/support/recorded_frame.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

using support::TerminalColour;
using support::TerminalScreen;
using support::TmuxPane;

constexpr std::string_view HalfBlock = "\u2580";
constexpr std::string_view Marker = "kalidrome terminal test";

enum class Colours { TrueColour, Xterm256 };

// The demo's colours as the terminal shows them: 0xRRGGBB, and the nearest xterm entry.
uint32_t TrueColourOf(int index) {
    const std::array<uint8_t, 3> c = support::DemoColour(index);
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// Every xterm entry that dithering shows the demo's colour as, at any position.
std::set<uint32_t> XtermColoursOf(int index) {
    const std::array<uint8_t, 3> c = support::DemoColour(index);
    std::set<uint32_t> entries;
    for (int position = 0; position < platform::DitherPositions; ++position) {
        entries.insert(platform::DitheredXtermColour({c[0], c[1], c[2]}, position));
    }
    return entries;
}

// The demo run in a tmux pane by a script that notes the terminal's settings before and after,
// the exit status, and the key left waiting for the next reader. The demo's standard error goes to
// a file, so a sanitizer's report of a deliberate fault cannot scroll the screen being judged.
// The mesh the demo reads: the shipped one, or a named pipe that stays open and silent, which
// holds the loader until the run is stopped.
enum class Mesh { Shipped, SilentPipe };
// What the script does once the demo has ended: hold the pane still for the screen to be judged,
// or start a shell on the terminal, as the user's shell takes it back, which runs whatever of the
// run's input reaches it.
enum class Afterwards { Sleep, Shell };

class DemoInTerminal {
public:
    DemoInTerminal(int columns, int rows, Colours colours, std::string_view video = "terminal",
                   std::string_view arguments = "", Mesh mesh = Mesh::Shipped,
                   Afterwards afterwards = Afterwards::Sleep) {
        if (mesh == Mesh::Shipped) {
            dir_.WriteFile("kalidrome.vrx",
                           support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
        } else {
            const std::string pipe = dir_.PathOf("kalidrome.vrx");
            EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
            // Read and write, so the open does not wait for a reader and the pipe never ends.
            pipeWriter_ = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_GE(pipeWriter_, 0) << std::strerror(errno);
        }
        const std::string colourterm =
            colours == Colours::TrueColour ? "COLORTERM=truecolor" : "-u COLORTERM";
        std::ostringstream script;
        script << "cd '" << dir_.Path() << "'\n"
               << "stty -a > stty-before\n"
               << "printf '%s\\n' '" << Marker << "'\n"
               << "ulimit -c 0\n"
               << "env " << colourterm << " KALIDROME_VIDEO=" << video
               << " bash -c 'echo $$ > pid; exec \"$0\" " << arguments << " 2> stderr' '"
               << KALIDROME_BIN_DIR << "/kalidrome'\n"
               << "echo $? > status.part\n"
               << "stty -a > stty-after\n"
               << "IFS= read -r -s -n 1 -t 1 key; printf '%s' \"$key\" > key\n"
               << "mv status.part status\n"
               << (afterwards == Afterwards::Sleep ? "exec sleep 600\n" : "PS1='$ ' exec sh\n");
        dir_.WriteFile("run.sh", script.str());
        pane_ = std::make_unique<TmuxPane>(columns, rows, "bash '" + dir_.PathOf("run.sh") + "'");
    }

    const TmuxPane& Pane() const {
        return *pane_;
    }

    // Waits until the demo has the alternate screen and has drawn in it.
    // (A character of the picture is given for other ways of drawing than half blocks.)
    ::testing::AssertionResult WaitForPicture(std::string_view drawn = HalfBlock) const {
        const bool shown = support::WaitFor([&] {
            return pane_->Query("#{alternate_on}") == "1" &&
                   pane_->CaptureText().find(drawn) != std::string::npos;
        });
        if (!shown) {
            return ::testing::AssertionFailure() << "no picture; the pane shows:\n"
                                                 << pane_->CaptureText();
        }
        return ::testing::AssertionSuccess();
    }

    // Waits until the demo has put the pane's terminal in non-canonical mode, as the headless
    // frontend does for its whole run; the terminal is read from outside, through its device.
    ::testing::AssertionResult WaitForRawInput() const {
        const std::string tty = pane_->Query("#{pane_tty}");
        const bool raw = support::WaitFor([&] {
            support::ProcessOptions stty;
            stty.Argv = {support::FindOnPath("stty"), "-a", "-F", tty};
            return support::RunProcess(stty).Stdout.find("-icanon") != std::string::npos;
        });
        if (!raw) {
            return ::testing::AssertionFailure() << "the terminal never left canonical mode";
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult WaitForEnd() const {
        if (!support::WaitFor([&] { return !support::ReadFile(dir_.PathOf("status")).empty(); })) {
            return ::testing::AssertionFailure() << "the demo did not end; the pane shows:\n"
                                                 << pane_->CaptureText();
        }
        return ::testing::AssertionSuccess();
    }

    int ExitStatus() const {
        return std::stoi(support::ReadFile(dir_.PathOf("status")));
    }
    pid_t Pid() const {
        return static_cast<pid_t>(std::stol(support::ReadFile(dir_.PathOf("pid"))));
    }
    std::string Dir() const {
        return dir_.Path();
    }
    std::string File(std::string_view name) const {
        return support::ReadFile(dir_.PathOf(name));
    }
    std::string WriteFile(std::string_view name, std::string_view bytes) const {
        return dir_.WriteFile(name, bytes);
    }
    bool Exists(std::string_view name) const {
        return access(dir_.PathOf(name).c_str(), F_OK) == 0;
    }

    // The terminal as the script found it: its settings, the main screen with only the script's
    // own line on it, the cursor shown and back where it was.
    void ExpectTerminalAsFound(bool onlyTheMarker) const {
        EXPECT_EQ(File("stty-after"), File("stty-before"));
        EXPECT_EQ(pane_->Query("#{alternate_on}"), "0");
        EXPECT_EQ(pane_->Query("#{cursor_flag}"), "1") << "cursor shown";
        const std::string text = pane_->CaptureText();
        EXPECT_EQ(text.find(HalfBlock), std::string::npos) << text;
        EXPECT_EQ(text.substr(0, Marker.size() + 1), std::string(Marker) + "\n") << text;
        if (onlyTheMarker) {
            EXPECT_EQ(text.find_first_not_of('\n', Marker.size()), std::string::npos) << text;
            EXPECT_EQ(pane_->Query("#{cursor_x},#{cursor_y}"), "0,1");
        }
    }

    ~DemoInTerminal() {
        pane_.reset();
        if (pipeWriter_ >= 0) {
            close(pipeWriter_);
        }
    }
    DemoInTerminal(const DemoInTerminal&) = delete;
    DemoInTerminal& operator=(const DemoInTerminal&) = delete;

private:
    support::ScratchDir dir_;
    int pipeWriter_ = -1;
    std::unique_ptr<TmuxPane> pane_;
};

struct Box {
    int Left = 1 << 30;
    int Top = 1 << 30;
    int Right = -1;
    int Bottom = -1;
    int Cells = 0;
};

Box HalfBlockBox(const TerminalScreen& screen) {
    Box box;
    for (int row = 0; row < static_cast<int>(screen.size()); ++row) {
        for (int column = 0; column < static_cast<int>(screen[row].size()); ++column) {
            if (screen[row][column].Text == HalfBlock) {
                box.Left = std::min(box.Left, column);
                box.Top = std::min(box.Top, row);
                box.Right = std::max(box.Right, column);
                box.Bottom = std::max(box.Bottom, row);
                ++box.Cells;
            }
        }
    }
    return box;
}

// The picture fills exactly the rectangle its layout gives, and nothing else is drawn.
void ExpectPictureAt(const TerminalScreen& screen, int columns, int rows,
                     platform::PixelShape shape = platform::PixelShape::Vga) {
    const platform::CellRectangle place = platform::FitPictureToCells(columns, rows, shape);
    const Box box = HalfBlockBox(screen);
    EXPECT_EQ(box.Left, place.Left);
    EXPECT_EQ(box.Top, place.Top);
    EXPECT_EQ(box.Right, place.Left + place.Columns - 1);
    EXPECT_EQ(box.Bottom, place.Top + place.Rows - 1);
    EXPECT_EQ(box.Cells, place.Columns * place.Rows);
}

// Every colour in the rectangle, upper and lower pixels alike.
std::set<uint32_t> ColoursIn(const TerminalScreen& screen, TerminalColour::Kind kind, int left,
                             int top, int right, int bottom) {
    std::set<uint32_t> colours;
    for (int row = top; row <= bottom && row < static_cast<int>(screen.size()); ++row) {
        for (int column = left; column <= right && column < static_cast<int>(screen[row].size());
             ++column) {
            const support::TerminalCell& cell = screen[row][column];
            if (cell.Text != HalfBlock) {
                continue;
            }
            EXPECT_EQ(cell.Foreground.Type, kind) << "cell " << column << "," << row;
            EXPECT_EQ(cell.Background.Type, kind) << "cell " << column << "," << row;
            colours.insert(cell.Foreground.Value);
            colours.insert(cell.Background.Value);
        }
    }
    return colours;
}

// The screen once the picture laid out for a columns x rows terminal is on it whole: a refresh is
// written in pieces as the terminal takes them, so a capture can catch one half drawn.
TerminalScreen WholePicture(const DemoInTerminal& demo, int columns, int rows,
                            platform::PixelShape shape = platform::PixelShape::Vga) {
    const platform::CellRectangle place = platform::FitPictureToCells(columns, rows, shape);
    TerminalScreen screen;
    const bool whole = support::WaitFor([&] {
        screen = demo.Pane().CaptureCells();
        return HalfBlockBox(screen).Cells == place.Columns * place.Rows;
    });
    EXPECT_TRUE(whole) << "the picture was never drawn whole";
    return screen;
}

TEST(TerminalDemo, ShowsTheScreenInTrueColourHalfBlocks) {
    // 320 x 120 cells are one column a pixel and 240 half rows for 200 pixel rows: every pixel of
    // the screen is on the terminal, the caption's and the readout's too.
    constexpr int Columns = 320;
    constexpr int Rows = 120;
    DemoInTerminal demo(Columns, Rows, Colours::TrueColour);
    ASSERT_TRUE(demo.WaitForPicture());
    EXPECT_EQ(demo.Pane().Query("#{cursor_flag}"), "0") << "cursor hidden";
    const TerminalScreen screen = WholePicture(demo, Columns, Rows);
    ExpectPictureAt(screen, Columns, Rows);

    std::set<uint32_t> demoColours;
    for (int i = 0; i < 256; ++i) {
        demoColours.insert(TrueColourOf(i));
    }
    const std::set<uint32_t> shown =
        ColoursIn(screen, TerminalColour::Kind::Rgb, 0, 0, Columns - 1, Rows - 1);
    for (const uint32_t c : shown) {
        EXPECT_TRUE(demoColours.contains(c)) << std::hex << c << " is no colour of the palette";
    }
    // The shaded mesh takes many entries of the ramps.
    EXPECT_GE(shown.size(), 8u);
    // The caption (entry 70) at the top left, the frame rate (entry 60) at the bottom right.
    EXPECT_TRUE(
        ColoursIn(screen, TerminalColour::Kind::Rgb, 0, 0, 100, 12).contains(TrueColourOf(70)));
    EXPECT_TRUE(ColoursIn(screen, TerminalColour::Kind::Rgb, 250, 105, Columns - 1, 116)
                    .contains(TrueColourOf(60)));
    // The mesh turns: the picture changes from refresh to refresh.
    EXPECT_TRUE(support::WaitFor([&] { return demo.Pane().CaptureCells() != screen; }));

    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    demo.ExpectTerminalAsFound(true);
}

TEST(TerminalDemo, ShowsTheScreenIn256ColoursWithoutColorterm) {
    std::set<uint32_t> demoColours;
    for (int i = 0; i < 256; ++i) {
        demoColours.merge(XtermColoursOf(i));
    }
    DemoInTerminal demo(160, 60, Colours::Xterm256);
    ASSERT_TRUE(demo.WaitForPicture());
    const TerminalScreen screen = WholePicture(demo, 160, 60);
    ExpectPictureAt(screen, 160, 60);
    const std::set<uint32_t> shown =
        ColoursIn(screen, TerminalColour::Kind::Indexed, 0, 0, 159, 59);
    EXPECT_GE(shown.size(), 4u);
    for (const uint32_t c : shown) {
        EXPECT_GE(c, 16u) << "the themeable system colours are never used";
        EXPECT_TRUE(demoColours.contains(c)) << c << " is no palette entry's dithered colour";
    }
    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
}

// --aspect=square: the picture at 8:5 instead of the monitor's 4:3.
TEST(TerminalDemo, SquarePixelsShowThePictureAtEightByFive) {
    DemoInTerminal demo(80, 24, Colours::TrueColour, "terminal", "--aspect=square");
    ASSERT_TRUE(demo.WaitForPicture());
    const TerminalScreen screen = WholePicture(demo, 80, 24, platform::PixelShape::Square);
    ExpectPictureAt(screen, 80, 24, platform::PixelShape::Square);
    const Box box = HalfBlockBox(screen);
    EXPECT_EQ(box.Right - box.Left + 1, 77) << "77 columns for 48 half rows";
    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
}

TEST(TerminalDemo, FollowsAResize) {
    DemoInTerminal demo(80, 24, Colours::TrueColour);
    ASSERT_TRUE(demo.WaitForPicture());
    struct Case {
        int Columns;
        int Rows;
    };
    const Case cases[] = {{120, 30}, {60, 40}, {100, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Columns << "x" << c.Rows);
        demo.Pane().Resize(c.Columns, c.Rows);
        const platform::CellRectangle place = platform::FitPictureToCells(c.Columns, c.Rows);
        EXPECT_TRUE(support::WaitFor([&] {
            const Box box = HalfBlockBox(demo.Pane().CaptureCells());
            return box.Left == place.Left && box.Top == place.Top &&
                   box.Cells == place.Columns * place.Rows;
        }));
        ExpectPictureAt(demo.Pane().CaptureCells(), c.Columns, c.Rows);
    }
    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
}

TEST(TerminalDemo, AnyKeyEndsTheRunAndLeavesTheTerminalAsItWas) {
    struct Case {
        const char* Key;       // as tmux names it
        std::string_view Byte; // what reaches the next reader
    };
    // Ctrl+C, Ctrl+Z and Ctrl+S are keystrokes like any other during the run, not signals or flow
    // control. Only a printable key is left for the shell: a control character or an escape
    // sequence would act on it at once (Ctrl+D ends it, an arrow recalls a command).
    const Case cases[] = {
        {"q", "q"},  {"C-c", ""}, {"C-z", ""},    {"C-s", ""},
        {"C-d", ""}, {"Up", ""},  {"Escape", ""}, {"Enter", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        DemoInTerminal demo(100, 30, Colours::Xterm256);
        ASSERT_TRUE(demo.WaitForPicture());
        demo.Pane().SendKey(c.Key);
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        demo.ExpectTerminalAsFound(true);
        EXPECT_EQ(demo.File("key"), c.Byte) << "the key is left for the next reader";
    }
}

struct SignalCase {
    int Signal;
    int ExitStatus; // -1: any status but 0 (a sanitizer may report the fault first)
};

// Sends the signal to the running demo and checks how the run ended.
void ExpectEndBySignal(const DemoInTerminal& demo, const SignalCase& c) {
    ASSERT_EQ(kill(demo.Pid(), c.Signal), 0);
    ASSERT_TRUE(demo.WaitForEnd());
    if (c.ExitStatus >= 0) {
        EXPECT_EQ(demo.ExitStatus(), c.ExitStatus);
    } else {
        EXPECT_NE(demo.ExitStatus(), 0);
    }
}

TEST(TerminalDemo, SignalsLeaveTheTerminalAsItWas) {
    const SignalCase cases[] = {
        {SIGTERM, 0},             // the normal shut-down
        {SIGHUP, 0},              // likewise
        {SIGINT, 0},              // sent from outside; the key Ctrl+C sends nothing
        {SIGABRT, 128 + SIGABRT}, // fatal: the terminal is put back, then the default action
        {SIGSEGV, -1},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        DemoInTerminal demo(100, 30, Colours::TrueColour);
        ASSERT_TRUE(demo.WaitForPicture());
        ExpectEndBySignal(demo, c);
        demo.ExpectTerminalAsFound(c.ExitStatus == 0);
    }
}

// The pattern of sixths (bit 0 the top left, row by row) each character of a sextant picture
// stands for: the 60 sextants from U+1FB00 in the order of their patterns, leaving out the two
// half blocks, which are U+258C and U+2590, with the space and the full block for none and all.
std::map<std::string, int> SextantPatterns() {
    std::map<std::string, int> patterns{
        {" ", 0}, {"\u258C", 0b010101}, {"\u2590", 0b101010}, {"\u2588", 0b111111}};
    uint32_t next = 0x1FB00;
    for (int pattern = 1; pattern < 63; ++pattern) {
        if (pattern == 0b010101 || pattern == 0b101010) {
            continue;
        }
        const uint32_t c = next++;
        const std::string utf8{
            static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        patterns[utf8] = pattern;
    }
    return patterns;
}

uint32_t Squared(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

// A cell's six sixths (top left first, row by row), 0xRRGGBB.
using Sixths = std::array<uint32_t, 6>;

// Whether a cell shows its 2x3 block of the frame as well as two colours can: exactly where the
// block has two colours or fewer; elsewhere in two of the block's own colours with a squared error
// no larger than that of the best pair of them, each sixth in the nearer of the pair.
bool ShowsBlock(const Sixths& shown, const Sixths& block) {
    std::set<uint32_t> present(block.begin(), block.end());
    if (present.size() <= 2) {
        return shown == block;
    }
    uint32_t error = 0;
    for (size_t k = 0; k < 6; ++k) {
        if (!present.contains(shown[k])) {
            return false;
        }
        error += Squared(shown[k], block[k]);
    }
    uint32_t least = UINT32_MAX;
    for (uint32_t a : present) {
        for (uint32_t b : present) {
            if (a < b) {
                uint32_t e = 0;
                for (uint32_t c : block) {
                    e += std::min(Squared(c, a), Squared(c, b));
                }
                least = std::min(least, e);
            }
        }
    }
    return error <= least;
}

// The sextant picture of a 160x67 pane read back cell by cell, against the recorder's frame.
class SextantScreen {
public:
    static constexpr int Columns = 160;
    static constexpr int Rows = 67;

    // False where a cell is no sextant, or its colours not 24-bit (the first such in *why), save
    // that cells from index clearFrom on may be cleared (blank on the terminal's own background).
    bool Read(const TerminalScreen& screen, const std::map<std::string, int>& patterns,
              std::string* why = nullptr, int clearFrom = Columns * Rows) {
        if (screen.size() != static_cast<size_t>(Rows)) {
            return false;
        }
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < Columns; ++column) {
                const support::TerminalCell& cell =
                    screen[static_cast<size_t>(row)][static_cast<size_t>(column)];
                const auto found = patterns.find(cell.Text);
                const int at = row * Columns + column;
                Sixths& sixths = cells_[static_cast<size_t>(at)];
                cleared_[static_cast<size_t>(at)] =
                    at >= clearFrom && (cell.Text.empty() || cell.Text == " ") &&
                    cell.Background.Type == TerminalColour::Kind::Default;
                if (cleared_[static_cast<size_t>(at)]) {
                    sixths = Sixths{};
                    continue;
                }
                if (found == patterns.end() || cell.Background.Type != TerminalColour::Kind::Rgb) {
                    if (why != nullptr) {
                        *why = "cell " + std::to_string(column) + "," + std::to_string(row) +
                               " holds '" + cell.Text + "' on a background of kind " +
                               std::to_string(static_cast<int>(cell.Background.Type));
                    }
                    return false;
                }
                for (int k = 0; k < 6; ++k) {
                    const bool ink = (found->second >> k & 1) != 0;
                    if (ink && cell.Foreground.Type != TerminalColour::Kind::Rgb) {
                        return false;
                    }
                    sixths[static_cast<size_t>(k)] =
                        ink ? cell.Foreground.Value : cell.Background.Value;
                }
            }
        }
        return true;
    }

    // How many of cells from..to-1 are cleared.
    long Cleared(int from, int to) const {
        long n = 0;
        for (int at = std::max(from, 0); at < std::min(to, Columns * Rows); ++at) {
            n += cleared_[static_cast<size_t>(at)] ? 1 : 0;
        }
        return n;
    }

    const Sixths& Cell(int column, int row) const {
        return cells_[static_cast<size_t>(row * Columns + column)];
    }

    // The frame's pixel sixth k of a cell shows: sixth row t shows the pixel row under its
    // centre, (2t + 1) * 200 / 402, sixth column s pixel column s.
    static int PixelX(int column, int k) {
        return 2 * column + k % 2;
    }
    static int PixelY(int row, int k) {
        return (2 * (3 * row + k / 2) + 1) * 200 / (2 * 3 * Rows);
    }

    static Sixths Block(const support::IndexedPng& frame, int column, int row) {
        Sixths block{};
        for (int k = 0; k < 6; ++k) {
            const std::array<uint8_t, 3>& c =
                frame.Palette[frame.At(PixelX(column, k), PixelY(row, k))];
            block[static_cast<size_t>(k)] = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
        return block;
    }
    static bool InRate(int column, int row) {
        for (int k = 0; k < 6; ++k) {
            if (support::InFrameRate(PixelX(column, k), PixelY(row, k))) {
                return true;
            }
        }
        return false;
    }

    // The cells from..to-1, row by row, (outside the frame rate's, or only those) that do not show
    // their block; the first such described in *first.
    long WrongCells(const support::IndexedPng& frame, bool rateOnly, int from, int to,
                    std::string* first = nullptr) const {
        long wrong = 0;
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < Columns; ++column) {
                const int at = row * Columns + column;
                if (at < from || at >= to || InRate(column, row) != rateOnly) {
                    continue;
                }
                const Sixths block = Block(frame, column, row);
                if (ShowsBlock(Cell(column, row), block)) {
                    continue;
                }
                if (wrong++ == 0 && first != nullptr) {
                    std::ostringstream out;
                    out << "cell " << column << "," << row << " shows" << std::hex;
                    for (uint32_t c : Cell(column, row)) {
                        out << " " << c;
                    }
                    out << " for";
                    for (uint32_t c : block) {
                        out << " " << c;
                    }
                    *first = out.str();
                }
            }
        }
        return wrong;
    }

private:
    std::vector<Sixths> cells_ = std::vector<Sixths>(static_cast<size_t>(Columns * Rows));
    std::vector<bool> cleared_ = std::vector<bool>(static_cast<size_t>(Columns * Rows));
};

// At 160x67 cells in sextants the pane shows the whole 320x200 picture, every pixel a sixth of a
// cell (201 rows of sixths, one pixel row shown twice), in the palette's own colours: read back
// from tmux cell by cell, the caption and the frame rate are where the screen has them.
TEST(TerminalDemo, SextantsShowEveryPixelAt160x67) {
    constexpr int Columns = 160;
    constexpr int Rows = 67;
    DemoInTerminal demo(Columns, Rows, Colours::TrueColour, "terminal",
                        "--terminal=sextants --verbose");
    const std::map<std::string, int> patterns = SextantPatterns();
    // Every sextant's UTF-8 begins so (U+1FB00..U+1FB3B).
    ASSERT_TRUE(demo.WaitForPicture("\xF0\x9F\xAC"));
    ASSERT_EQ(platform::FitSextantPicture(Columns, Rows),
              (platform::CellRectangle{0, 0, Columns, Rows}));
    std::set<uint32_t> demoColours;
    for (int i = 0; i < 256; ++i) {
        demoColours.insert(TrueColourOf(i));
    }
    // A refresh is written in pieces as the terminal takes them: wait for a capture of whole cells.
    TerminalScreen screen;
    const bool whole = support::WaitFor([&] {
        screen = demo.Pane().CaptureCells();
        for (const auto& line : screen) {
            for (const support::TerminalCell& cell : line) {
                if (!patterns.contains(cell.Text) ||
                    cell.Background.Type != TerminalColour::Kind::Rgb) {
                    return false;
                }
            }
        }
        return screen.size() == static_cast<size_t>(Rows);
    });
    ASSERT_TRUE(whole) << "no capture of sextant cells only:\n" << demo.Pane().CaptureText();
    // The picture's sixths, 320 x 201, each as the pane shows it.
    std::vector<std::vector<uint32_t>> sixths(3 * Rows, std::vector<uint32_t>(2 * Columns));
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const support::TerminalCell& cell =
                screen[static_cast<size_t>(row)][static_cast<size_t>(column)];
            const int pattern = patterns.at(cell.Text);
            for (int k = 0; k < 6; ++k) {
                const bool ink = (pattern >> k & 1) != 0;
                if (ink) {
                    ASSERT_EQ(cell.Foreground.Type, TerminalColour::Kind::Rgb);
                }
                const uint32_t colour = ink ? cell.Foreground.Value : cell.Background.Value;
                EXPECT_TRUE(demoColours.contains(colour))
                    << std::hex << colour << " is no colour of the palette";
                sixths[static_cast<size_t>(3 * row + k / 2)]
                      [static_cast<size_t>(2 * column + k % 2)] = colour;
            }
        }
    }
    // Sixth row t shows pixel row (2t + 1) * 200 / 402: the caption's rows 1..10 are sixth rows
    // 1..10, the frame rate's 189..198 are 190..199.
    const auto coloursIn = [&](int left, int top, int right, int bottom) {
        std::set<uint32_t> colours;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                colours.insert(sixths[static_cast<size_t>(y)][static_cast<size_t>(x)]);
            }
        }
        return colours;
    };
    EXPECT_GE(coloursIn(0, 0, 2 * Columns - 1, 3 * Rows - 1).size(), 8u) << "the shaded mesh";
    EXPECT_TRUE(coloursIn(0, 0, 200, 12).contains(TrueColourOf(70))) << "the caption";
    EXPECT_TRUE(coloursIn(250, 188, 2 * Columns - 1, 200).contains(TrueColourOf(60)))
        << "the frame rate";

    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    demo.ExpectTerminalAsFound(true);
    EXPECT_NE(demo.File("stderr").find("kalidrome: the terminal draws the picture in sextants: "
                                       "asked for\n"),
              std::string::npos)
        << demo.File("stderr");
}

// Once the demo is held still by a stop it cannot see, what the pane shows when tmux has taken all
// it was sent, and the cell index of tmux's cursor.
struct StillPane {
    TerminalScreen Screen;
    int Cursor = 0;
    bool CursorKnown = false;
};

StillPane WaitForStillPane(const TmuxPane& pane) {
    StillPane still;
    still.Screen = pane.CaptureCells();
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        TerminalScreen now = pane.CaptureCells();
        if (now == still.Screen) {
            break;
        }
        still.Screen = std::move(now);
    }
    int x = 0;
    int y = 0;
    still.CursorKnown =
        std::sscanf(pane.Query("#{cursor_x},#{cursor_y}").c_str(), "%d,%d", &x, &y) == 2;
    still.Cursor =
        std::min(y * SextantScreen::Columns + x, SextantScreen::Columns * SextantScreen::Rows);
    return still;
}

// Held still, the pane's cells at 160x67 decoded back to pixels are the recorder's frames: every
// cell whose 2x3 block has two colours or fewer exactly, every other in two of its block's
// colours with no more error than any other pair of them. A refresh goes out as fast as tmux
// takes it, the changed cells row by row, and is finished before the next begins: a stop in the
// middle of one leaves the cells before tmux's cursor the new frame's and those after it the last
// refresh's, each of them a frame of the recorder's.
TEST(TerminalDemo, SextantsAt160x67AreTheRecordersFrame) {
    constexpr int Cells = SextantScreen::Columns * SextantScreen::Rows;
    int whole = 0;
    constexpr int Stops = 3;
    // Each stop in a run of its own: the first stop of a run comes after a whole first refresh.
    for (int stop = 0; stop < Stops; ++stop) {
        SCOPED_TRACE(testing::Message() << "stop " << stop);
        const auto started = std::chrono::steady_clock::now();
        DemoInTerminal demo(SextantScreen::Columns, SextantScreen::Rows, Colours::TrueColour,
                            "terminal", "--terminal=sextants");
        const std::map<std::string, int> patterns = SextantPatterns();
        ASSERT_TRUE(demo.WaitForPicture("\xF0\x9F\xAC"));
        SextantScreen still;
        ASSERT_TRUE(support::WaitFor([&] {
            return still.Read(demo.Pane().CaptureCells(), patterns);
        })) << "no capture of sextant cells only:\n"
            << demo.Pane().CaptureText();
        const pid_t pid = demo.Pid();
        const support::Recorder recorder(demo.Dir());
        // The frame the cells from..to-1 show, frame-rate figure and all.
        const auto frameOf = [&](int from, int to, int frames, int& number) {
            return support::FindRecordedFrame(
                recorder, frames,
                [&](const support::IndexedPng& f, bool rateOnly, double* worst) {
                    const long wrong = still.WrongCells(f, rateOnly, from, to);
                    if (worst != nullptr) {
                        *worst = wrong > 0 ? 1.0 : 0.0;
                    }
                    return static_cast<double>(wrong);
                },
                0.0, number);
        };
        // The demo has drawn at most 70 frames in each second since the pane was started.
        const int frames =
            static_cast<int>(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() *
                70) +
            70;
        // Held still by a stop it cannot see, the demo writes no more; tmux takes what it has.
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        const StillPane pane = WaitForStillPane(demo.Pane());
        ASSERT_TRUE(pane.CursorKnown);
        const TerminalScreen& last = pane.Screen;
        const int cursor = pane.Cursor;
        const int x = cursor % SextantScreen::Columns;
        const int y = cursor / SextantScreen::Columns;
        // A refresh that draws every cell afresh does so on a cleared screen, blank where it has
        // not reached yet. The cell under the cursor may hold the start of a character the stop
        // cut in two.
        std::string why;
        ASSERT_TRUE(still.Read(last, patterns, &why, cursor))
            << "the stopped pane, the cursor at " << x << "," << y << ": " << why;
        const bool clearedAfter = still.Cleared(cursor + 1, Cells) == Cells - cursor - 1;
        if (!clearedAfter) {
            EXPECT_EQ(still.Cleared(cursor + 1, Cells), 0) << "a screen cleared in part only";
        }
        int newer = -1;
        int older = -1;
        const std::optional<support::IndexedPng> drawing = frameOf(0, cursor, frames, newer);
        ASSERT_TRUE(drawing.has_value());
        // The last refresh came before this one: a frame no later.
        std::optional<support::IndexedPng> drawn;
        if (!clearedAfter) {
            drawn = frameOf(cursor + 1, Cells, newer + 1, older);
            ASSERT_TRUE(drawn.has_value());
        }
        SCOPED_TRACE(testing::Message()
                     << "cursor at cell " << cursor << ", frame " << newer << " before it, "
                     << (clearedAfter ? "cleared" : std::to_string(older)) << " after");
        std::string first;
        bool oneFrame = true;
        for (bool rate : {false, true}) {
            SCOPED_TRACE(rate ? "the frame rate's cells" : "outside the frame rate's cells");
            EXPECT_EQ(still.WrongCells(*drawing, rate, 0, cursor, &first), 0)
                << "before the cursor, the first " << first;
            if (drawn.has_value()) {
                EXPECT_EQ(still.WrongCells(*drawn, rate, cursor + 1, Cells, &first), 0)
                    << "after the cursor, the first " << first;
            }
            // The cell under the cursor is the last one written when the line's last column was,
            // or the next one to be.
            EXPECT_TRUE(
                still.Cleared(cursor, cursor + 1) == 1 ||
                still.WrongCells(*drawing, rate, cursor, cursor + 1) == 0 ||
                (drawn.has_value() && still.WrongCells(*drawn, rate, cursor, cursor + 1) == 0))
                << "the cursor's cell";
            oneFrame = oneFrame && still.WrongCells(*drawing, rate, 0, Cells) == 0;
        }
        whole += oneFrame ? 1 : 0;
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        demo.Pane().SendKey("q");
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
    }
    std::printf("%d of %d stops showed one frame in every cell\n", whole, Stops);
}

// Continued (SIGCONT) while a refresh is on its way, which the stop cut at any byte, and stopped
// again soon after: the pane never shows a refresh that the continue cut into. Every cell before
// tmux's cursor is a sextant in 24-bit colours, and after it either every cell is one too or the
// screen is cleared, where a whole redraw is under way; a stop that lands inside a character cut
// in two showed the first row one cell short, its last cell blank. The last stop's cells before the
// cursor are a frame of the recorder's.
TEST(TerminalDemo, AContinueInTheMiddleOfARefreshLeavesEveryCellWhole) {
    constexpr int Cells = SextantScreen::Columns * SextantScreen::Rows;
    constexpr int Rounds = 24;
    const auto started = std::chrono::steady_clock::now();
    DemoInTerminal demo(SextantScreen::Columns, SextantScreen::Rows, Colours::TrueColour,
                        "terminal", "--terminal=sextants");
    const std::map<std::string, int> patterns = SextantPatterns();
    ASSERT_TRUE(demo.WaitForPicture("\xF0\x9F\xAC"));
    const pid_t pid = demo.Pid();
    // The moments vary from round to round, the same in every run of the test.
    std::mt19937 random(20261225);
    const auto pause = [&](int most) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(random() % static_cast<unsigned>(most)));
    };
    SextantScreen still;
    StillPane pane;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        pause(200);
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        pause(100);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        pause(60);
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        pane = WaitForStillPane(demo.Pane());
        ASSERT_TRUE(pane.CursorKnown);
        std::string why;
        ASSERT_TRUE(still.Read(pane.Screen, patterns, &why, pane.Cursor))
            << "the cursor at cell " << pane.Cursor << ": " << why;
        const long cleared = still.Cleared(pane.Cursor + 1, Cells);
        EXPECT_TRUE(cleared == 0 || cleared == Cells - pane.Cursor - 1)
            << cleared << " cells after the cursor at cell " << pane.Cursor << " are cleared";
        if (round + 1 < Rounds) {
            ASSERT_EQ(kill(pid, SIGCONT), 0);
        }
    }
    const int frames =
        static_cast<int>(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() *
            70) +
        70;
    const support::Recorder recorder(demo.Dir());
    int number = -1;
    const std::optional<support::IndexedPng> frame = support::FindRecordedFrame(
        recorder, frames,
        [&](const support::IndexedPng& f, bool rateOnly, double* worst) {
            const long wrong = still.WrongCells(f, rateOnly, 0, pane.Cursor);
            if (worst != nullptr) {
                *worst = wrong > 0 ? 1.0 : 0.0;
            }
            return static_cast<double>(wrong);
        },
        0.0, number);
    ASSERT_TRUE(frame.has_value());
    std::string first;
    for (bool rate : {false, true}) {
        EXPECT_EQ(still.WrongCells(*frame, rate, 0, pane.Cursor, &first), 0)
            << "frame " << number << (rate ? ", the frame rate's cells" : "") << ": the first "
            << first;
    }
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    demo.ExpectTerminalAsFound(true);
}

// Left to choose, the demo draws half blocks inside tmux, whose outer terminal it cannot know.
TEST(TerminalDemo, AutoDrawsHalfBlocksInsideTmux) {
    DemoInTerminal demo(100, 30, Colours::TrueColour, "terminal", "--verbose");
    ASSERT_TRUE(demo.WaitForPicture());
    ExpectPictureAt(WholePicture(demo, 100, 30), 100, 30);
    demo.Pane().SendKey("q");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_NE(demo.File("stderr").find("in half blocks: inside tmux or screen"), std::string::npos)
        << demo.File("stderr");
}

// A paste longer than the 4 KB of input the kernel keeps, pasted by tmux as a terminal pastes:
// marked as bracketed paste (the picture asks for it) or not. None of it, nor what is typed right
// after it, reaches the shell that gets the terminal back.
TEST(TerminalDemo, NoPasteReachesTheShellAfterTheRun) {
    struct Case {
        size_t Size;
        bool Bracketed;
        std::string_view Kept; // the key left for the next reader
    };
    const Case cases[] = {
        {4200, false, "x"}, {65536, false, "x"}, {4200, true, ""}, {65536, true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Size << " bytes" << (c.Bracketed ? ", bracketed" : ""));
        DemoInTerminal demo(100, 30, Colours::TrueColour, "terminal", "", Mesh::Shipped,
                            Afterwards::Shell);
        ASSERT_TRUE(demo.WaitForPicture());
        const std::string paste = std::string(c.Size, 'x') + "\rtouch pasted\r";
        demo.Pane().Paste(demo.WriteFile("paste", paste), c.Bracketed);
        for (const char* key :
             {"t", "o", "u", "c", "h", "Space", "t", "y", "p", "e", "d", "Enter"}) {
            demo.Pane().SendKey(key);
        }
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        demo.ExpectTerminalAsFound(false);
        EXPECT_EQ(demo.File("key"), c.Kept);
        for (const char* key :
             {"t", "o", "u", "c", "h", "Space", "a", "l", "i", "v", "e", "Enter"}) {
            demo.Pane().SendKey(key);
        }
        ASSERT_TRUE(support::WaitFor([&] { return demo.Exists("alive"); }))
            << "the shell after the demo never ran a command:\n"
            << demo.Pane().CaptureText();
        EXPECT_FALSE(demo.Exists("pasted")) << "the shell ran a line of the paste";
        EXPECT_FALSE(demo.Exists("typed")) << "the shell ran what was typed after the paste";
    }
}

// tmux's server stopped while the run ends: the way back waits for it, and once it goes on the
// screen is the shell's again, the cursor shown, the settings as they were.
TEST(TerminalDemo, AStoppedTerminalGetsTheWholeWayBackWhenItGoesOn) {
    DemoInTerminal demo(100, 30, Colours::TrueColour);
    ASSERT_TRUE(demo.WaitForPicture());
    const pid_t server = demo.Pane().ServerPid();
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    // Refreshes go on until the terminal's output queue is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const bool ended = kill(demo.Pid(), SIGTERM) == 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string early = demo.File("status");
    ASSERT_EQ(kill(server, SIGCONT), 0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(early, "") << "the run ended before its screen was put back";
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.ExitStatus(), 0);
    demo.ExpectTerminalAsFound(true);
}

// A stop while the mesh file is still being read, before the picture takes the terminal, ends the
// run as the same stop would in the frame loop, and the terminal is left as it was.
TEST(TerminalDemo, AStopWhileTheMeshIsReadEndsTheRunAsInTheFrameLoop) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        DemoInTerminal demo(80, 24, Colours::TrueColour, "terminal", "", Mesh::SilentPipe);
        ASSERT_TRUE(support::WaitFor([&] { return !demo.File("pid").empty(); }));
        // Long enough to be reading, well past start-up even in the sanitizer build.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(demo.File("status"), "") << "the run should be held by its mesh file";
        ExpectEndBySignal(demo, SignalCase{signal, 0});
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
    }
}

// Headless, a terminal on standard input is the keyboard: one key press, no Enter needed, ends the
// run, reaches the next reader, and the terminal is left as it was.
TEST(HeadlessDemo, TakesAKeyFromTheTerminalAndLeavesItAsItWas) {
    struct Case {
        const char* Key;       // as tmux names it
        std::string_view Byte; // what reaches the next reader: only a printable key
    };
    const Case cases[] = {{"x", "x"}, {"C-d", ""}, {"Up", ""}, {"Escape", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        DemoInTerminal demo(80, 24, Colours::Xterm256, "headless");
        ASSERT_TRUE(demo.WaitForRawInput());
        demo.Pane().SendKey(c.Key);
        ASSERT_TRUE(demo.WaitForEnd());
        EXPECT_EQ(demo.ExitStatus(), 0);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
        EXPECT_EQ(demo.File("key"), c.Byte) << "the key is left for the next reader";
        EXPECT_EQ(demo.Pane().CaptureText().find("[A"), std::string::npos) << "nothing echoed";
    }
    DemoInTerminal demo(80, 24, Colours::Xterm256, "headless");
    ASSERT_TRUE(demo.WaitForRawInput());
    demo.Pane().SendKey("x");
    ASSERT_TRUE(demo.WaitForEnd());
    EXPECT_EQ(demo.Pane().CaptureText().find('x'), std::string::npos) << "the key is not echoed";
}

// Headless, the terminal's settings come back when a signal ends the run, normally or fatally; the
// screen, never taken, is left alone.
TEST(HeadlessDemo, SignalsLeaveTheTerminalSettingsAsTheyWere) {
    const SignalCase cases[] = {
        {SIGTERM, 0},             // the normal shut-down
        {SIGHUP, 0},              // likewise
        {SIGQUIT, 128 + SIGQUIT}, // fatal (Ctrl+\ sends it): settings back, then the default
        {SIGABRT, 128 + SIGABRT},
        {SIGSEGV, -1},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        DemoInTerminal demo(80, 24, Colours::Xterm256, "headless");
        ASSERT_TRUE(demo.WaitForRawInput());
        ExpectEndBySignal(demo, c);
        EXPECT_EQ(demo.File("stty-after"), demo.File("stty-before"));
        EXPECT_EQ(demo.Pane().Query("#{alternate_on}"), "0");
    }
}

} // namespace

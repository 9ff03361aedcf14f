// The demo in real terminals under Xvfb, its screen taken with ImageMagick's import: kitty (from
// Debian, on Mesa's software rendering) for kitty's graphics, xterm as a VT340 with 256 colour
// registers for sixels. Each screen is compared with the recorder's frame, scaled as the terminal
// shows it.
#include "platform/frontends/terminal/sixel_picture.h"
#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "tests/support/background_process.h"
#include "tests/support/demo_palette.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/recorded_frame.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Colour = std::array<uint8_t, 3>;

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1000;
constexpr int VgaWidth = 320;
constexpr int VgaHeight = 200;
// The terminal's own background, a colour of no palette entry, so the picture's black shows.
constexpr Colour Ground = {0x33, 0x66, 0x99};
// The caption's cells: 8x8 from (1, 1); the frame rate's where support::InFrameRate has them.
constexpr int CaptionLeft = 1;
constexpr int CaptionTop = 1;
constexpr int CellSize = support::OverlayCellSize;
constexpr int RateLeft = support::FrameRateLeft;
constexpr int RateTop = support::FrameRateTop;
constexpr int CaptionIndex = 70;
constexpr int RateIndex = 60;

uint32_t Packed(const Colour& c) {
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

bool NearTo(const Colour& c, uint32_t packed, int tolerance) {
    return std::abs(c[0] - static_cast<int>(packed >> 16)) <= tolerance &&
           std::abs(c[1] - static_cast<int>(packed >> 8 & 0xFF)) <= tolerance &&
           std::abs(c[2] - static_cast<int>(packed & 0xFF)) <= tolerance;
}

// The shell's part in a stop of the job (the script runs with job control, set -m, as an
// interactive shell does, so the demo is a job of its own): once the job has stopped, the file
// go-on puts it back in the foreground (fg), as a user would.
constexpr char GoOnAfterStops[] = "s=$?\nwhile [ -n \"$(jobs -sp)\" ]; do\n"
                                  "  while [ ! -e go-on ]; do sleep 0.1; done\n"
                                  "  rm -f go-on\n  fg > /dev/null\n  s=$?\ndone\n";

// A terminal in a window at the X screen's top left, running the demo in a shell that notes the
// terminal's device, the demo's process id and its status; terminal is the terminal's command
// line up to the command it runs.
class DemoInX {
public:
    // isolation, where given, runs the demo in a mount namespace of its own: "shm" or "all".
    DemoInX(std::vector<std::string> terminal, const std::string& arguments,
            const std::string& isolation = "")
        : server_(ScreenWidth, ScreenHeight) {
        dir_.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
        // The demo starts once the terminal is up, as a user's command does: a terminal just
        // starting on software rendering on a loaded machine can take longer to answer a query
        // than the demo waits.
        // A folder of shared memory, and a temporary folder, of the demo's own that the terminal
        // cannot see, as on another machine: "shm" hides /dev/shm, "all" /tmp too.
        dir_.WriteFile("isolate.sh", "mount -t tmpfs tmpfs /dev/shm || exit 125\n"
                                     "if [ \"$1\" = all ]; then mount -t tmpfs tmpfs /tmp || "
                                     "exit 125; fi\nshift\nexec \"$@\"\n");
        const std::string wrapper = isolation.empty()
                                        ? ""
                                        : "unshare --mount --propagation private sh " +
                                              dir_.PathOf("isolate.sh") + " " + isolation + " ";
        dir_.WriteFile("run.sh",
                       "cd '" + dir_.Path() +
                           "'\nulimit -c 0\nsleep 1\ntty > tty\nset -m\nbash -c 'echo $$ > "
                           "pid; exec " +
                           wrapper + "\"$0\" --video=terminal " + arguments +
                           " 2> stderr' '" KALIDROME_BIN_DIR "/kalidrome'\n" + GoOnAfterStops +
                           "echo $s > status\nexec sleep 600\n");
        support::ProcessOptions options;
        options.Argv = std::move(terminal);
        options.Argv.push_back("bash");
        options.Argv.push_back(dir_.PathOf("run.sh"));
        options.Environment = {{"DISPLAY", server_.Display()},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"TMUX", std::nullopt}};
        terminal_ = std::make_unique<support::BackgroundProcess>(options);
        started_ = std::chrono::steady_clock::now();
    }

    support::RgbImage Screen() const {
        support::RgbImage image;
        std::string error;
        EXPECT_TRUE(support::CaptureWindow(server_.Display(), "root", dir_.PathOf("screen.ppm"),
                                           image, &error))
            << error;
        return image;
    }
    // The screen once it holds still: two captures a moment apart that are the same.
    support::RgbImage SteadyScreen() const {
        support::RgbImage last = Screen();
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            support::RgbImage now = Screen();
            if (now.Pixels == last.Pixels) {
                return now;
            }
            last = std::move(now);
        }
        ADD_FAILURE() << "the screen never held still";
        return last;
    }
    std::string File(const std::string& name) const {
        return support::ReadFile(dir_.PathOf(name));
    }
    std::string Dir() const {
        return dir_.Path();
    }
    void Type(const std::string& key) const {
        support::RunXTool(server_.Display(), {"xdotool", "key", key});
    }
    // Puts the stopped job back in the foreground, as fg does, and waits until it is.
    void GoOn() const {
        dir_.WriteFile("go-on", "");
        EXPECT_TRUE(support::WaitFor([&] {
            return access(dir_.PathOf("go-on").c_str(), F_OK) != 0;
        })) << "the shell did not put the job back in the foreground";
    }
    pid_t TerminalPid() const {
        return terminal_->Pid();
    }
    pid_t DemoPid() const {
        return static_cast<pid_t>(std::stol(File("pid")));
    }
    // The terminal's size in cells and pixels, as the demo reads it (TIOCGWINSZ).
    platform::TerminalSize Size() const {
        std::string name = File("tty");
        while (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        platform::TerminalSize size;
        const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << "the terminal's device " << name;
        winsize w{};
        if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &w) == 0) {
            size = {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
        }
        if (fd >= 0) {
            close(fd);
        }
        return size;
    }
    // The seconds since the terminal was started: the demo has drawn at most 70 frames in each.
    double SecondsRunning() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

private:
    support::XvfbServer server_;
    support::ScratchDir dir_;
    std::unique_ptr<support::BackgroundProcess> terminal_;
    std::chrono::steady_clock::time_point started_;
};

// kitty puts its cells at the window's top left with no padding, so that the cells' pixels are
// known from TIOCGWINSZ alone.
std::vector<std::string> Kitty() {
    return {support::FindOnPath("kitty"),
            "--config=NONE",
            "-o",
            "background=#336699",
            "-o",
            "font_size=10",
            "-o",
            "window_padding_width=0",
            "-o",
            "placement_strategy=top-left",
            "-o",
            "remember_window_size=no",
            "-o",
            "initial_window_width=" + std::to_string(ScreenWidth),
            "-o",
            "initial_window_height=" + std::to_string(ScreenHeight)};
}

// xterm's largest image is 1000x1000 pixels by default, less than its window here; with no inner
// border and no window border its cells start at the screen's top left.
std::vector<std::string> XtermVt340() {
    return {support::FindOnPath("xterm"),
            "-ti",
            "vt340",
            "-xrm",
            "XTerm*decTerminalID: vt340",
            "-xrm",
            "XTerm*numColorRegisters: 256",
            "-xrm",
            "XTerm*maxGraphicSize: 2048x2048",
            "-b",
            "0",
            "-bw",
            "0",
            "-geometry",
            "160x60+0+0",
            "-fa",
            "Monospace",
            "-fs",
            "8",
            "-bg",
            "#336699",
            "-e"};
}

// A picture in the screen's pixels, laid over its area.
struct Area {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// How the terminal turns the 320x200 frame into pixels of the area: the colour each of its pixels
// must have, to within a number of levels on each component.
class ShownFrame {
public:
    virtual ~ShownFrame() = default;
    virtual Area Place() const = 0;
    // The screen's colour at the area's pixel (x, y) for this frame, as doubles (a blend need not
    // be a whole level).
    virtual std::array<double, 3> Expected(const support::IndexedPng& frame, int x,
                                           int y) const = 0;
    // How far a component may be from Expected.
    virtual double Tolerance() const = 0;
    // The area's pixel nearest the middle of VGA pixel (x, y).
    int MiddleX(int x) const {
        return (2 * x + 1) * Place().Width / (2 * VgaWidth);
    }
    int MiddleY(int y) const {
        return (2 * y + 1) * Place().Height / (2 * VgaHeight);
    }
};

// kitty scales the exact 320x200 image over the placement's cells on the graphics card, without
// smoothing (kitty 0.26 samples its images' textures at the nearest texel): each pixel of the area
// shows the image pixel its centre falls in, (x + 0.5) * 320 / width across, in the DAC's colour
// widened to eight bits. No tie arises at the sizes here (the centre never falls on an edge
// between two image pixels), so the card's rounding cannot pick the other one: every pixel is
// exact, and none is allowed a level off.
class KittyFrame final : public ShownFrame {
public:
    explicit KittyFrame(const platform::TerminalSize& size) {
        const platform::CellRectangle cells = platform::FitPixelPicture(size);
        const int cellWidth = size.Width / size.Columns;
        const int cellHeight = size.Height / size.Rows;
        place_ = {cells.Left * cellWidth, cells.Top * cellHeight, cells.Columns * cellWidth,
                  cells.Rows * cellHeight};
    }
    Area Place() const override {
        return place_;
    }
    std::array<double, 3> Expected(const support::IndexedPng& frame, int x, int y) const override {
        const int sx = (2 * x + 1) * VgaWidth / (2 * place_.Width);
        const int sy = (2 * y + 1) * VgaHeight / (2 * place_.Height);
        const Colour c = frame.Palette[frame.At(sx, sy)];
        return {static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2])};
    }
    double Tolerance() const override {
        return 0.0;
    }

private:
    Area place_;
};

// xterm draws the sixel image pixel for pixel: each of its pixels is the VGA pixel under its
// centre, (2x + 1) * 320 / (2 * width) across, in the colour of that entry's register. A register
// holds each component as a whole percentage p, which xterm shows as p * 255 / 100 rounded one
// way or the other: within a level of that.
class SixelFrame final : public ShownFrame {
public:
    explicit SixelFrame(const platform::TerminalSize& size) {
        platform::SixelPicture picture;
        picture.Fit(size);
        const platform::CellRectangle& cells = picture.Placement();
        const int cellWidth = size.Width / size.Columns;
        const int cellHeight = size.Height / size.Rows;
        place_ = {cells.Left * cellWidth, cells.Top * cellHeight, picture.ImageWidth(),
                  picture.ImageHeight()};
    }
    Area Place() const override {
        return place_;
    }
    std::array<double, 3> Expected(const support::IndexedPng& frame, int x, int y) const override {
        const int sx = (2 * x + 1) * VgaWidth / (2 * place_.Width);
        const int sy = (2 * y + 1) * VgaHeight / (2 * place_.Height);
        const support::Rgb6& dac = support::DemoPalette()[frame.At(sx, sy)];
        const auto shown = [](uint8_t six) {
            return std::round(six * 100.0 / 63.0) * 255.0 / 100.0;
        };
        return {shown(dac.Red), shown(dac.Green), shown(dac.Blue)};
    }
    double Tolerance() const override {
        return 1.0;
    }

private:
    Area place_;
};

double Difference(const Colour& shown, const std::array<double, 3>& expected) {
    double most = 0;
    for (size_t k = 0; k < 3; ++k) {
        most = std::max(most, std::abs(shown[k] - expected[k]));
    }
    return most;
}

// How far the screen is from the frame at the middles of the VGA pixels (outside the frame
// rate's cells, whose figure depends on the clock), summed: the frame the screen shows is the one
// nearest.
double MiddleDistance(const support::RgbImage& screen, const ShownFrame& shown,
                      const support::IndexedPng& frame, bool rateOnly, double* worst = nullptr) {
    const Area place = shown.Place();
    double sum = 0;
    double most = 0;
    for (int y = 0; y < VgaHeight; ++y) {
        for (int x = 0; x < VgaWidth; ++x) {
            if (support::InFrameRate(x, y) != rateOnly) {
                continue;
            }
            const int ax = shown.MiddleX(x);
            const int ay = shown.MiddleY(y);
            const double d = Difference(screen.At(place.Left + ax, place.Top + ay),
                                        shown.Expected(frame, ax, ay));
            sum += d;
            most = std::max(most, d);
        }
    }
    if (worst != nullptr) {
        *worst = most;
    }
    return sum;
}

// What a comparison of the screen with the frame found.
struct Comparison {
    long Wrong = 0;
    double Worst = 0;
    long GroundWrong = 0;
    std::string First;
};

// Every pixel of the terminal's cells: the picture's area against the frame as shown, all the
// rest the terminal's background.
Comparison Compare(const support::RgbImage& screen, const ShownFrame& shown,
                   const support::IndexedPng& frame, const platform::TerminalSize& size) {
    Comparison c;
    const Area place = shown.Place();
    const int cellWidth = size.Width / size.Columns;
    const int cellHeight = size.Height / size.Rows;
    for (int y = 0; y < size.Rows * cellHeight; ++y) {
        for (int x = 0; x < size.Columns * cellWidth; ++x) {
            const int ax = x - place.Left;
            const int ay = y - place.Top;
            const Colour s = screen.At(x, y);
            if (ax < 0 || ay < 0 || ax >= place.Width || ay >= place.Height) {
                c.GroundWrong += s != Ground;
                continue;
            }
            const std::array<double, 3> e = shown.Expected(frame, ax, ay);
            const double d = Difference(s, e);
            c.Worst = std::max(c.Worst, d);
            if (d > shown.Tolerance()) {
                if (c.Wrong == 0) {
                    c.First = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                              std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
                              std::to_string(s[2]) + " for " + std::to_string(e[0]) + " " +
                              std::to_string(e[1]) + " " + std::to_string(e[2]);
                }
                ++c.Wrong;
            }
        }
    }
    return c;
}

// The caption read back from the screen: each pixel of its cells, taken at the middle of its
// place, is ink where it is nearer the caption's colour than the frame's colour there; the ink
// is exactly the recorder's.
void ExpectCaptionReadable(const support::RgbImage& screen, const ShownFrame& shown,
                           const support::IndexedPng& frame) {
    const Area place = shown.Place();
    const Colour ink = support::DemoColour(CaptionIndex);
    int cells = 0;
    for (int left = CaptionLeft; left + CellSize <= VgaWidth; left += CellSize) {
        bool inked = false;
        for (int y = CaptionTop; y < CaptionTop + CellSize; ++y) {
            for (int x = left; x < left + CellSize; ++x) {
                const bool isInk = frame.At(x, y) == CaptionIndex;
                inked = inked || isInk;
                const int ax = shown.MiddleX(x);
                const int ay = shown.MiddleY(y);
                const Colour s = screen.At(place.Left + ax, place.Top + ay);
                const Colour other = frame.Palette[isInk ? 0 : frame.At(x, y)];
                const auto distance = [&](const Colour& c) {
                    int d = 0;
                    for (size_t k = 0; k < 3; ++k) {
                        d += (s[k] - c[k]) * (s[k] - c[k]);
                    }
                    return d;
                };
                if (isInk) {
                    EXPECT_LT(distance(ink), distance(other))
                        << "caption cell " << (left - CaptionLeft) / CellSize << ", pixel " << x
                        << "," << y << " is ink";
                } else if (other != ink) {
                    EXPECT_LT(distance(other), distance(ink))
                        << "caption cell " << (left - CaptionLeft) / CellSize << ", pixel " << x
                        << "," << y << " is no ink";
                }
            }
        }
        cells += inked ? 1 : 0;
    }
    // Every caption shows its first character and the cursor from its first frame on.
    EXPECT_GE(cells, 2) << "the caption's cells hold ink";
}

// The terminal shows the whole picture at 4:3 where the frontend placed it, every pixel the
// recorder's frame as the terminal scales it, the caption readable, and nothing else; once a key
// ends the run no trace of the picture is left.
void ExpectRecordedFrameAndNoTrace(DemoInX& demo, bool kitty) {
    const uint32_t caption = Packed(support::DemoColour(CaptionIndex));
    const uint32_t rate = Packed(support::DemoColour(RateIndex));
    // The picture is there once the frame rate, at the bottom right, has a figure of two digits.
    std::unique_ptr<ShownFrame> shown;
    platform::TerminalSize size;
    support::RgbImage screen;
    ASSERT_TRUE(support::WaitFor([&] {
        if (demo.File("pid").empty() || demo.File("tty").empty()) {
            return false;
        }
        size = demo.Size();
        if (size.Columns == 0 || size.Width == 0) {
            return false;
        }
        shown = kitty ? std::unique_ptr<ShownFrame>(std::make_unique<KittyFrame>(size))
                      : std::make_unique<SixelFrame>(size);
        screen = demo.Screen();
        const Area place = shown->Place();
        int inked = 0;
        for (int y = RateTop; y < RateTop + CellSize; ++y) {
            for (int x = RateLeft; x < RateLeft + 2 * CellSize; ++x) {
                inked +=
                    NearTo(screen.At(place.Left + shown->MiddleX(x), place.Top + shown->MiddleY(y)),
                           rate, 3);
            }
        }
        return inked > 8 && demo.SecondsRunning() > 4;
    })) << "no picture; stderr: "
        << demo.File("stderr");
    const Area place = shown->Place();
    SCOPED_TRACE(testing::Message()
                 << size.Columns << "x" << size.Rows << " cells of " << size.Width << "x"
                 << size.Height << " pixels; picture at " << place.Left << "," << place.Top << ", "
                 << place.Width << "x" << place.Height);
    EXPECT_NEAR(static_cast<double>(place.Width) / place.Height, 4.0 / 3.0, 0.03);
    EXPECT_GE(place.Width, 800) << "the picture fills the terminal's width";

    // Held still by a stop it cannot see, the demo leaves its last refresh on the screen; the
    // shell puts it back in the foreground afterwards, as after any stop of the job.
    const pid_t pid = demo.DemoPid();
    const int frames = static_cast<int>(demo.SecondsRunning() * 70) + 70;
    // kitty drops an image as soon as the first chunk of its replacement arrives, so a stop in
    // the middle of a refresh sent in the escape codes leaves the picture's cells blank until the
    // rest comes: such a stop is let go on and made again.
    const auto covered = [&] {
        for (int y = 0; y < place.Height; ++y) {
            for (int x = 0; x < place.Width; ++x) {
                if (screen.At(place.Left + x, place.Top + y) == Ground) {
                    return false;
                }
            }
        }
        return true;
    };
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    screen = demo.SteadyScreen();
    for (int attempt = 1; attempt < 20 && !covered(); ++attempt) {
        demo.GoOn();
        std::this_thread::sleep_for(std::chrono::milliseconds(97));
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        screen = demo.SteadyScreen();
    }
    ASSERT_TRUE(covered()) << "the picture's area never showed a whole picture";
    const support::Recorder recorder(demo.Dir());
    int number = -1;
    const std::optional<support::IndexedPng> frame = support::FindRecordedFrame(
        recorder, frames,
        [&](const support::IndexedPng& f, bool rateOnly, double* worst) {
            return MiddleDistance(screen, *shown, f, rateOnly, worst);
        },
        shown->Tolerance(), number);
    ASSERT_TRUE(frame.has_value());
    demo.GoOn();
    SCOPED_TRACE(testing::Message() << "frame " << number);
    const Comparison c = Compare(screen, *shown, *frame, size);
    EXPECT_EQ(c.Wrong, 0) << "pixels more than " << shown->Tolerance()
                          << " levels from the frame, the first " << c.First << "; the worst is "
                          << c.Worst << " off";
    EXPECT_EQ(c.GroundWrong, 0) << "pixels outside the picture not the terminal's background";
    ExpectCaptionReadable(screen, *shown, *frame);

    demo.Type("q");
    ASSERT_TRUE(support::WaitFor([&] { return !demo.File("status").empty(); }))
        << "the key did not end the run";
    EXPECT_EQ(demo.File("status"), "0\n");
    // The image is deleted: none of the picture's colours is left on the screen.
    ASSERT_TRUE(support::WaitFor([&] {
        const support::RgbImage after = demo.Screen();
        for (int y = 0; y < after.Height; ++y) {
            for (int x = 0; x < after.Width; ++x) {
                if (NearTo(after.At(x, y), caption, 3) || NearTo(after.At(x, y), rate, 3)) {
                    return false;
                }
            }
        }
        return true;
    })) << "the picture is still on the screen";
}

// Whether the demo may be run in a mount namespace of its own (as root, or where user namespaces
// are allowed).
bool CanIsolate() {
    support::ProcessOptions options;
    options.Argv = {
        support::FindOnPath("unshare"), "--mount", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs tmpfs /dev/shm"};
    return !options.Argv[0].empty() && support::RunProcess(options).ExitStatus == 0;
}

// kitty on this machine reads the pixels from shared memory; where the demo's shared memory is
// its own (as on another machine) from temporary files; where its temporary folder is its own
// too, in the escape codes. Each way the screen is the recorder's frame, and the image is gone at
// the end.
TEST(RealTerminal, KittyShowsTheRecordersFrameThroughEachMediumAndDeletesItAtTheEnd) {
    if (support::FindOnPath("kitty").empty() || support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "kitty or Xvfb is not installed (scripts/setup.sh test installs them)";
    }
    struct Case {
        const char* Isolation;
        const char* Said;
    };
    const Case cases[] = {
        {"", "its pixels go through shared memory: the terminal read a probe left there\n"},
        {"shm", "its pixels go through temporary files: the terminal read a probe left in one\n"},
        {"all", "its pixels go in the escape codes, compressed: the terminal read no probe"},
    };
    const bool isolate = CanIsolate();
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.Isolation != 0 ? c.Isolation : "this machine");
        if (*c.Isolation != 0 && !isolate) {
            std::printf("not tried: no mount namespace of the demo's own (unshare --mount)\n");
            continue;
        }
        DemoInX demo(Kitty(), "--terminal=kitty --verbose", c.Isolation);
        ExpectRecordedFrameAndNoTrace(demo, true);
        EXPECT_NE(demo.File("stderr").find(c.Said), std::string::npos) << demo.File("stderr");
    }
}

// The objects of the demo with this process id left in shared memory or a temporary folder.
std::vector<std::string> HandedOver(pid_t pid) {
    const std::string stem = "kalidrome-tty-graphics-protocol-" + std::to_string(pid) + "-";
    std::vector<std::string> found;
    std::vector<std::string> folders = {"/dev/shm", "/tmp"};
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != 0) {
        folders.emplace_back(tmp);
    }
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().starts_with(stem)) {
                found.push_back(entry.path().string());
            }
        }
    }
    return found;
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' a zombie), or 0 when there is no such
// process.
char ProcessState(pid_t pid) {
    const std::string stat = support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool Gone(pid_t pid) {
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// Every way out removes what the run left for kitty to read. The terminal is held still first, so
// that an object it has not read is there when the run ends: a key, each stop signal, a crash, a
// stop of the job (nothing is left while the job is stopped, and the run goes on handing pixels
// over afterwards), and the terminal closed under the run.
TEST(RealTerminal, EveryWayOutRemovesThePixelsHandedToKitty) {
    if (support::FindOnPath("kitty").empty() || support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "kitty or Xvfb is not installed (scripts/setup.sh test installs them)";
    }
    enum class Way { Key, Signal, JobStop, TerminalClosed };
    struct Case {
        const char* Name;
        const char* Isolation;
        Way How;
        int Signal;
    };
    const Case cases[] = {
        {"a key", "", Way::Key, 0},
        {"SIGTERM", "", Way::Signal, SIGTERM},
        {"SIGINT", "", Way::Signal, SIGINT},
        {"SIGHUP", "", Way::Signal, SIGHUP},
        {"SIGABRT", "", Way::Signal, SIGABRT},
        {"a stop of the job", "", Way::JobStop, SIGTSTP},
        {"the terminal closed", "", Way::TerminalClosed, 0},
        {"files: SIGTERM", "shm", Way::Signal, SIGTERM},
        {"files: a stop of the job", "shm", Way::JobStop, SIGTSTP},
        {"files: the terminal closed", "shm", Way::TerminalClosed, 0},
    };
    const bool isolate = CanIsolate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (*c.Isolation != 0 && !isolate) {
            std::printf("not tried: no mount namespace of the demo's own (unshare --mount)\n");
            continue;
        }
        DemoInX demo(Kitty(), "--terminal=kitty --verbose", c.Isolation);
        ASSERT_TRUE(support::WaitFor([&] {
            return demo.File("stderr").find("its pixels go through") != std::string::npos &&
                   !demo.File("pid").empty();
        })) << demo.File("stderr");
        const pid_t pid = demo.DemoPid();
        const pid_t kitty = demo.TerminalPid();
        // Held still, the terminal reads no more: the object of the next refresh stays.
        const auto holdTerminal = [&] {
            EXPECT_EQ(kill(kitty, SIGSTOP), 0);
            return support::WaitFor([&] { return !HandedOver(pid).empty(); });
        };
        ASSERT_TRUE(holdTerminal()) << "no object was left for the terminal to read";
        switch (c.How) {
        case Way::Key:
            ASSERT_EQ(kill(kitty, SIGCONT), 0);
            demo.Type("q");
            break;
        case Way::Signal:
            ASSERT_EQ(kill(pid, c.Signal), 0);
            break;
        case Way::JobStop: {
            ASSERT_EQ(kill(pid, SIGTSTP), 0);
            ASSERT_TRUE(support::WaitFor([&] { return ProcessState(pid) == 'T'; }))
                << "the job did not stop";
            EXPECT_EQ(HandedOver(pid), std::vector<std::string>{}) << "while the job is stopped";
            ASSERT_EQ(kill(kitty, SIGCONT), 0);
            demo.GoOn();
            // Going on, the run hands pixels over again.
            ASSERT_TRUE(support::WaitFor([&] { return ProcessState(pid) != 'T'; }));
            ASSERT_TRUE(holdTerminal()) << "no object after the job went on";
            ASSERT_EQ(kill(pid, SIGTERM), 0);
            break;
        }
        case Way::TerminalClosed:
            ASSERT_EQ(kill(kitty, SIGKILL), 0);
            break;
        }
        ASSERT_TRUE(support::WaitFor([&] { return Gone(pid); })) << "the run did not end";
        EXPECT_EQ(HandedOver(pid), std::vector<std::string>{});
        if (c.How != Way::TerminalClosed) {
            ASSERT_TRUE(support::WaitFor([&] { return !demo.File("status").empty(); }));
            EXPECT_EQ(demo.File("status"),
                      c.Signal == SIGABRT ? std::to_string(128 + SIGABRT) + "\n" : "0\n");
        }
        kill(kitty, SIGCONT);
    }
}

TEST(RealTerminal, XtermShowsTheRecordersFrameInSixelsAtFourByThree) {
    if (support::FindOnPath("xterm").empty() || support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "xterm or Xvfb is not installed (scripts/setup.sh test installs them)";
    }
    DemoInX demo(XtermVt340(), "--terminal=sixel");
    ExpectRecordedFrameAndNoTrace(demo, false);
}

// Left to choose, the demo asks each terminal and draws with its graphics: kitty's in kitty,
// sixels in xterm as a VT340.
TEST(RealTerminal, AutoAsksEachTerminalAndDrawsWithItsGraphics) {
    if (support::FindOnPath("kitty").empty() || support::FindOnPath("xterm").empty() ||
        support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "kitty, xterm or Xvfb is not installed (scripts/setup.sh test)";
    }
    {
        DemoInX demo(Kitty(), "--terminal=auto --verbose");
        ExpectRecordedFrameAndNoTrace(demo, true);
        EXPECT_NE(demo.File("stderr").find("in kitty's graphics: the terminal answered kitty's "
                                           "graphics query"),
                  std::string::npos)
            << demo.File("stderr");
    }
    {
        DemoInX demo(XtermVt340(), "--terminal=auto --verbose");
        ExpectRecordedFrameAndNoTrace(demo, false);
        EXPECT_NE(demo.File("stderr").find("in sixels: the terminal's device attributes name "
                                           "sixels"),
                  std::string::npos)
            << demo.File("stderr");
    }
}

} // namespace

// The demo in real terminals under Xvfb, its screen taken with ImageMagick's import: kitty (from
// Debian, on Mesa's software rendering) for kitty's graphics, xterm as a VT340 with 256 colour
// registers for sixels.
#include "tests/support/background_process.h"
#include "tests/support/demo_palette.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1000;
// The terminal's own background, a colour of no palette entry, so the picture's black shows.
constexpr std::array<uint8_t, 3> Ground = {0x33, 0x66, 0x99};

uint32_t Packed(const std::array<uint8_t, 3>& c) {
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

struct Box {
    int Left = 1 << 30;
    int Top = 1 << 30;
    int Right = -1;
    int Bottom = -1;
    int Width() const {
        return Right - Left + 1;
    }
    int Height() const {
        return Bottom - Top + 1;
    }
};

// A terminal in a window at the X screen's top left, running the demo in a shell that notes its
// status; terminal is the terminal's command line up to the command it runs.
class DemoInX {
public:
    DemoInX(std::vector<std::string> terminal, const std::string& way)
        : server_(ScreenWidth, ScreenHeight) {
        dir_.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
        // The demo starts once the terminal is up, as a user's command does: a terminal just
        // starting on software rendering on a loaded machine can take longer to answer a query
        // than the demo waits.
        dir_.WriteFile("run.sh", "cd '" + dir_.Path() +
                                     "'\nsleep 1\n'" KALIDROME_BIN_DIR
                                     "/kalidrome' --video=terminal --terminal=" +
                                     way + " 2> stderr\necho $? > status\nexec sleep 600\n");
        support::ProcessOptions options;
        options.Argv = std::move(terminal);
        options.Argv.push_back("bash");
        options.Argv.push_back(dir_.PathOf("run.sh"));
        options.Environment = {{"DISPLAY", server_.Display()},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"LIBGL_ALWAYS_SOFTWARE", "1"},
                               {"TMUX", std::nullopt}};
        terminal_ = std::make_unique<support::BackgroundProcess>(options);
    }

    support::RgbImage Screen() const {
        support::RgbImage image;
        std::string error;
        EXPECT_TRUE(support::CaptureWindow(server_.Display(), "root", dir_.PathOf("screen.ppm"),
                                           image, &error))
            << error;
        return image;
    }
    std::string File(const std::string& name) const {
        return support::ReadFile(dir_.PathOf(name));
    }
    void Type(const std::string& key) const {
        support::RunXTool(server_.Display(), {"xdotool", "key", key});
    }

private:
    support::XvfbServer server_;
    support::ScratchDir dir_;
    std::unique_ptr<support::BackgroundProcess> terminal_;
};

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
            "remember_window_size=no",
            "-o",
            "initial_window_width=" + std::to_string(ScreenWidth),
            "-o",
            "initial_window_height=" + std::to_string(ScreenHeight)};
}

// xterm's largest image is 1000x1000 pixels by default, less than its window here.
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

bool NearTo(const std::array<uint8_t, 3>& c, uint32_t packed, int tolerance) {
    return std::abs(c[0] - static_cast<int>(packed >> 16)) <= tolerance &&
           std::abs(c[1] - static_cast<int>(packed >> 8 & 0xFF)) <= tolerance &&
           std::abs(c[2] - static_cast<int>(packed & 0xFF)) <= tolerance;
}

std::set<uint32_t> DemoColours() {
    std::set<uint32_t> colours;
    for (int i = 0; i < 256; ++i) {
        colours.insert(Packed(support::DemoColour(i)));
    }
    return colours;
}

// The rectangle of the terminal's background, its window's inside.
Box GroundBox(const support::RgbImage& image) {
    Box box;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            if (image.At(x, y) == Ground) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x);
                box.Bottom = std::max(box.Bottom, y);
            }
        }
    }
    return box;
}

// The rectangle of everything inside the terminal that is not its background.
Box PictureBox(const support::RgbImage& image) {
    const Box inside = GroundBox(image);
    Box box;
    for (int y = std::max(0, inside.Top); y <= inside.Bottom; ++y) {
        for (int x = std::max(0, inside.Left); x <= inside.Right; ++x) {
            if (image.At(x, y) != Ground) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x);
                box.Bottom = std::max(box.Bottom, y);
            }
        }
    }
    return box;
}

// The nearest colour of the palette, when it is within tolerance on each component.
bool NearPalette(const std::array<uint8_t, 3>& c, int tolerance) {
    for (int i = 0; i < 256; ++i) {
        const std::array<uint8_t, 3> p = support::DemoColour(i);
        if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance &&
            std::abs(p[2] - c[2]) <= tolerance) {
            return true;
        }
    }
    return false;
}

// The terminal shows the whole 320x200 picture at 4:3 in the palette's colours (to within
// tolerance), the caption and the frame rate where the screen has them, and once a key ends the
// run no trace of the picture is left.
void ExpectWholePictureAndNoTrace(DemoInX& demo, int tolerance, int minimumWidth) {
    const std::set<uint32_t> palette = DemoColours();
    const uint32_t caption = Packed(support::DemoColour(70));
    const uint32_t rate = Packed(support::DemoColour(60));
    support::RgbImage screen;
    Box box;
    // The picture is there once the frame rate, at the bottom right, is drawn.
    ASSERT_TRUE(support::WaitFor([&] {
        screen = demo.Screen();
        box = PictureBox(screen);
        if (box.Right < 0) {
            return false;
        }
        for (int y = box.Top + box.Height() * 9 / 10; y <= box.Bottom; ++y) {
            for (int x = box.Left + box.Width() * 3 / 5; x <= box.Right; ++x) {
                if (NearTo(screen.At(x, y), rate, tolerance)) {
                    return true;
                }
            }
        }
        return false;
    })) << "no picture; stderr: "
        << demo.File("stderr");
    SCOPED_TRACE(testing::Message() << "picture at " << box.Left << "," << box.Top << ", "
                                    << box.Width() << "x" << box.Height());
    // 4:3 to within the rounding to whole cells (a cell is some 7x15 pixels at this font size).
    EXPECT_NEAR(static_cast<double>(box.Width()) / box.Height(), 4.0 / 3.0, 0.03);
    EXPECT_GE(box.Width(), minimumWidth) << "the picture fills the terminal's width";
    // kitty scales the image smoothly, so only the pixels along colour edges may be mixtures.
    size_t inPalette = 0;
    bool captionSeen = false;
    for (int y = box.Top; y <= box.Bottom; ++y) {
        for (int x = box.Left; x <= box.Right; ++x) {
            const uint32_t c = Packed(screen.At(x, y));
            inPalette += palette.contains(c) || NearPalette(screen.At(x, y), tolerance) ? 1 : 0;
            captionSeen =
                captionSeen || (NearTo(screen.At(x, y), caption, tolerance) &&
                                y < box.Top + box.Height() / 10 && x < box.Left + box.Width() / 2);
        }
    }
    const size_t all = static_cast<size_t>(box.Width()) * static_cast<size_t>(box.Height());
    EXPECT_GE(inPalette, all * 9 / 10) << inPalette << " of " << all << " in the palette";
    EXPECT_TRUE(captionSeen) << "the caption at the top left";

    demo.Type("q");
    ASSERT_TRUE(support::WaitFor([&] { return !demo.File("status").empty(); }))
        << "the key did not end the run";
    EXPECT_EQ(demo.File("status"), "0\n");
    // The image is deleted: none of the picture's colours is left on the screen.
    ASSERT_TRUE(support::WaitFor([&] {
        const support::RgbImage after = demo.Screen();
        for (int y = 0; y < after.Height; ++y) {
            for (int x = 0; x < after.Width; ++x) {
                if (NearTo(after.At(x, y), caption, tolerance) ||
                    NearTo(after.At(x, y), rate, tolerance)) {
                    return false;
                }
            }
        }
        return true;
    })) << "the picture is still on the screen";
}

TEST(RealTerminal, KittyShowsTheWholePictureAtFourByThreeAndDeletesItAtTheEnd) {
    if (support::FindOnPath("kitty").empty() || support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "kitty or Xvfb is not installed (scripts/setup.sh test installs them)";
    }
    DemoInX demo(Kitty(), "kitty");
    // kitty scales the image smoothly; its colours are the DAC's exactly.
    ExpectWholePictureAndNoTrace(demo, 0, ScreenWidth * 3 / 4);
}

// xterm shows a sixel image pixel for pixel; a register's colour is the nearest percentage, at
// most 2.6 levels off.
TEST(RealTerminal, XtermShowsTheWholePictureInSixelsAtFourByThree) {
    if (support::FindOnPath("xterm").empty() || support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "xterm or Xvfb is not installed (scripts/setup.sh test installs them)";
    }
    DemoInX demo(XtermVt340(), "sixel");
    ExpectWholePictureAndNoTrace(demo, 3, 800);
}

// Left to choose, the demo asks each terminal and draws with its graphics: kitty's in kitty,
// sixels in xterm as a VT340.
TEST(RealTerminal, AutoAsksEachTerminalAndDrawsWithItsGraphics) {
    if (support::FindOnPath("kitty").empty() || support::FindOnPath("xterm").empty() ||
        support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "kitty, xterm or Xvfb is not installed (scripts/setup.sh test)";
    }
    {
        DemoInX demo(Kitty(), "auto --verbose");
        ExpectWholePictureAndNoTrace(demo, 0, ScreenWidth * 3 / 4);
        EXPECT_NE(demo.File("stderr").find("in kitty's graphics: the terminal answered kitty's "
                                           "graphics query"),
                  std::string::npos)
            << demo.File("stderr");
    }
    {
        DemoInX demo(XtermVt340(), "auto --verbose");
        ExpectWholePictureAndNoTrace(demo, 3, 800);
        EXPECT_NE(demo.File("stderr").find("in sixels: the terminal's device attributes name "
                                           "sixels"),
                  std::string::npos)
            << demo.File("stderr");
    }
}

} // namespace

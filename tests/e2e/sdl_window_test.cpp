// The built demo in a real SDL window on an X server of the test's own: the picture at 4:3, the
// keys that end the run and those that do not, Print Screen, and closing the window.
#include "platform/frontends/window/picture_scaler.h"
#include "tests/support/background_process.h"
#include "tests/support/demo_palette.h"
#include "tests/support/lost_display.h"
#include "tests/support/png_phys_chunk.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int ServerWidth = 2048;
constexpr int ServerHeight = 1536;
constexpr int EndSeconds = 60;

using Colour = std::array<uint8_t, 3>;

struct Area {
    int X, Y, Width, Height;
};

std::ostream& operator<<(std::ostream& out, const Area& a) {
    return out << a.Width << "x" << a.Height << "+" << a.X << "+" << a.Y;
}

// The picture as the window shows it, read back at the centre of every scaled VGA pixel.
struct Sampled {
    std::array<std::array<Colour, 320>, 200> At;
};

Sampled SamplePicture(const support::RgbImage& shot, const Area& area) {
    Sampled picture{};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int wx = area.X + (2 * x + 1) * area.Width / 640;
            const int wy = area.Y + (2 * y + 1) * area.Height / 400;
            picture.At[static_cast<size_t>(y)][static_cast<size_t>(x)] = shot.At(wx, wy);
        }
    }
    return picture;
}

bool IsBlack(const Colour& c) {
    return c == Colour{0, 0, 0};
}

// Window pixels outside the picture's area that are not black.
int LitOutside(const support::RgbImage& shot, const Area& a) {
    int lit = 0;
    for (int y = 0; y < shot.Height; ++y) {
        for (int x = 0; x < shot.Width; ++x) {
            const bool inside = x >= a.X && x < a.X + a.Width && y >= a.Y && y < a.Y + a.Height;
            lit += !inside && !IsBlack(shot.At(x, y));
        }
    }
    return lit;
}

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!support::XvfbServer::ProgramPath().empty()) {
            server_ = std::make_unique<support::XvfbServer>(ServerWidth, ServerHeight);
        }
    }

    static void TearDownTestSuite() {
        server_.reset();
    }

    void SetUp() override {
        if (support::XvfbServer::ProgramPath().empty()) {
            GTEST_SKIP() << "Xvfb is not installed, so there is no X server to open a window on";
        }
        ASSERT_NE(server_, nullptr);
        const std::string mesh = support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
        ASSERT_FALSE(mesh.empty()) << "the shipped kalidrome.vrx is missing";
        scratch_.WriteFile("kalidrome.vrx", mesh);
    }

    // Starts the demo in a window and waits until the window is on screen, at the top left.
    void StartDemo(const std::vector<std::string>& arguments = {},
                   const std::string& directory = "") {
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
        options.Environment = {{"DISPLAY", server_->Display()},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"KALIDROME_VIDEO", "window"},
                               {"KALIDROME_FPS", std::nullopt},
                               {"LSAN_OPTIONS", LeakOptions()}};
        options.WorkingDirectory = directory.empty() ? scratch_.Path() : directory;
        demo_ = std::make_unique<support::BackgroundProcess>(options);
        nextShot_ = 1;
        const support::ProcessResult found =
            X({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kalidrome$"});
        ASSERT_EQ(found.ExitStatus, 0) << found.Stderr << DemoOutput();
        window_ = found.Stdout.substr(0, found.Stdout.find('\n'));
        ASSERT_FALSE(window_.empty());
        ASSERT_EQ(X({"xdotool", "windowmove", "--sync", window_, "0", "0"}).ExitStatus, 0);
    }

    // For the sanitizer build: SDL opens D-Bus for the screen saver and input methods, and where
    // there is no session bus libdbus keeps a buffer it never frees. That leak is not ours; any
    // other leak still fails the run.
    std::string LeakOptions() {
        const std::string suppressions = scratch_.WriteFile("leaks.supp", "leak:libdbus-1.so\n");
        const char* inherited = std::getenv("LSAN_OPTIONS");
        return (inherited != nullptr && *inherited != '\0' ? std::string(inherited) + ":" : "") +
               "suppressions=" + suppressions;
    }

    // Gives the window the keyboard, as a click on it would.
    void Focus() {
        ASSERT_EQ(X({"xdotool", "windowfocus", "--sync", window_}).ExitStatus, 0);
    }

    void Press(const std::string& keys) {
        const support::ProcessResult sent = X({"xdotool", "key", keys});
        ASSERT_EQ(sent.ExitStatus, 0) << sent.Stderr;
    }

    support::ProcessResult X(const std::vector<std::string>& argv) {
        return support::RunXTool(server_->Display(), argv);
    }

    support::ProcessResult WaitForDemoToEnd() {
        return demo_->WaitForEnd(EndSeconds);
    }

    // What the demo said so far, for failure messages.
    std::string DemoOutput() {
        if (demo_ && demo_->HasEnded()) {
            const support::ProcessResult r = demo_->WaitForEnd(0);
            return "\nthe demo ended with " + std::to_string(r.ExitStatus) +
                   ", stderr: " + r.Stderr;
        }
        return "";
    }

    // The next complete screenshot file: it exists and reads as a PNG.
    bool ScreenshotWritten(const std::string& name) {
        support::IndexedPng png;
        return support::ReadIndexedPng(scratch_.PathOf(name), png);
    }

    // A fresh start for the next run's Print Screen files in the scratch folder.
    void RemoveScreenshots() {
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
            if (entry.path().extension() == ".png") {
                std::filesystem::remove(entry.path());
            }
        }
    }

    void Resize(int width, int height) {
        ASSERT_EQ(X({"xdotool", "windowsize", "--sync", window_, std::to_string(width),
                     std::to_string(height)})
                      .ExitStatus,
                  0);
    }

    // Presses Print Screen and reads the file it saves; false when none comes (the run ended).
    bool TakeScreenshot(support::IndexedPng& png) {
        char name[32];
        std::snprintf(name, sizeof name, "kalidrome-%04d.png", nextShot_++);
        Press("Print");
        return support::WaitFor([&] { return ScreenshotWritten(name) || demo_->HasEnded(); }) &&
               support::ReadIndexedPng(scratch_.PathOf(name), png);
    }

    // A Print Screen file and the window showing the same frame. Once the first frame is on
    // screen the PC is held (Pause) while the two are taken, so that no frame can take the place
    // of the one the file holds, however late the capture comes on a busy machine; a space ends
    // the hold, which the demo never sees as a key. The window must already have its size; a
    // capture that still differs (the one frame handed over as Pause came) is tried again.
    bool ShotAndWindow(int width, int height, const Area& picture, support::IndexedPng& png,
                       support::RgbImage& shot) {
        // The screen as the mode switch cleared it, before the first frame is on it, says
        // nothing about how frames are drawn; a PC slow to start is waited for.
        const auto uniform = [&] {
            return std::all_of(png.Indices.begin(), png.Indices.end(),
                               [&](uint8_t index) { return index == png.Indices.front(); });
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (!TakeScreenshot(png)) {
                return false;
            }
            if (!uniform()) {
                break;
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        Press("Pause");
        bool matched = false;
        for (int attempt = 1; attempt <= 6 && !matched; ++attempt) {
            matched = TakeScreenshot(png) &&
                      support::CaptureWindow(server_->Display(), window_,
                                             scratch_.PathOf("shot.ppm"), shot) &&
                      shot.Width == width && shot.Height == height &&
                      FrameMatches(png, shot, picture);
        }
        Press("space");
        return matched;
    }

    // Whether the window shows the screenshot's frame: at most points of the middle of the
    // picture, the window has the screenshot's colour there.
    static bool FrameMatches(const support::IndexedPng& png, const support::RgbImage& shot,
                             const Area& picture) {
        int same = 0;
        int points = 0;
        for (int y = 20; y < 180; y += 8) {
            for (int x = 20; x < 300; x += 8) {
                const auto colour = png.Palette[png.At(x, y)];
                const int wx = picture.X + (2 * x + 1) * picture.Width / 640;
                const int wy = picture.Y + (2 * y + 1) * picture.Height / 400;
                same += shot.At(wx, wy) == colour;
                ++points;
            }
        }
        return same * 5 >= points * 4;
    }

    // Where the window is on the screen and how large, as the X server has it.
    Area Geometry() {
        const support::ProcessResult info = X({"xwininfo", "-id", window_});
        const auto field = [&](const std::string& name) {
            const size_t at = info.Stdout.find(name);
            return at == std::string::npos ? -1 : std::stoi(info.Stdout.substr(at + name.size()));
        };
        return {field("Absolute upper-left X: "), field("Absolute upper-left Y: "),
                field("Width: "), field("Height: ")};
    }

    bool GeometryIs(const Area& expected) {
        const Area now = Geometry();
        return now.X == expected.X && now.Y == expected.Y && now.Width == expected.Width &&
               now.Height == expected.Height;
    }

    static std::unique_ptr<support::XvfbServer> server_;
    // The number of the demo's next Print Screen file, for ShotAndWindow.
    int nextShot_ = 1;
    support::ScratchDir scratch_;
    std::unique_ptr<support::BackgroundProcess> demo_;
    std::string window_;
};

std::unique_ptr<support::XvfbServer> WindowTest::server_;

TEST_F(WindowTest, OpensA960By720WindowTitledKalidrome) {
    StartDemo();
    const support::ProcessResult name = X({"xdotool", "getwindowname", window_});
    EXPECT_EQ(name.Stdout, "Kalidrome\n");
    const support::ProcessResult geometry = X({"xdotool", "getwindowgeometry", window_});
    EXPECT_NE(geometry.Stdout.find("Geometry: 960x720"), std::string::npos) << geometry.Stdout;
    Focus();
    Press("Escape");
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_FALSE(ended.TimedOut);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
}

// The window is resized to shapes wider and taller than 4:3; the picture keeps its shape in the
// middle with black bars, each VGA pixel a block of window pixels in a colour of the DAC.
TEST_F(WindowTest, ShowsThePictureAtFourToThreeWithBlackBars) {
    struct Case {
        int Width, Height;
        Area Picture;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1200, 600, {200, 0, 800, 600}},
        {600, 900, {0, 225, 600, 450}},
    };
    std::set<Colour> palette;
    for (int i = 0; i < 256; ++i) {
        palette.insert(support::DemoColour(i));
    }
    const Colour caption = support::DemoColour(70);
    const Colour readout = support::DemoColour(60);
    StartDemo();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        ASSERT_EQ(X({"xdotool", "windowsize", "--sync", window_, std::to_string(c.Width),
                     std::to_string(c.Height)})
                      .ExitStatus,
                  0);
        const Area& a = c.Picture;
        support::RgbImage shot;
        std::string error;
        // The window redraws at its next refresh after the resize; until then the server shows
        // the old picture in the new size. Wait for a picture of the new size whose bars are
        // black and whose caption is where the new scale puts it; a window that never shows
        // that fails here.
        const bool shown = support::WaitFor([&] {
            if (!support::CaptureWindow(server_->Display(), window_, scratch_.PathOf("shot.ppm"),
                                        shot, &error) ||
                shot.Width != c.Width || shot.Height != c.Height || LitOutside(shot, a) != 0) {
                return false;
            }
            const Sampled p = SamplePicture(shot, a);
            for (int y = 1; y <= 8; ++y) {
                for (int x = 1; x <= 16; ++x) {
                    if (p.At[y][x] == caption) {
                        return true;
                    }
                }
            }
            return false;
        });
        ASSERT_TRUE(shown) << error << DemoOutput();

        int foreign = 0;
        for (int y = 0; y < shot.Height; ++y) {
            for (int x = 0; x < shot.Width; ++x) {
                foreign += palette.count(shot.At(x, y)) == 0;
            }
        }
        EXPECT_EQ(foreign, 0) << "nearest-neighbour scaling shows only the DAC's colours";

        // Nearest-neighbour blocks: each window pixel shows the VGA pixel it falls in, give or
        // take the one row or column where two blocks meet.
        const Sampled p = SamplePicture(shot, a);
        int offBlock = 0;
        for (int y = a.Y; y < a.Y + a.Height; ++y) {
            for (int x = a.X; x < a.X + a.Width; ++x) {
                const int sx = (x - a.X) * 320 / a.Width;
                const int sy = (y - a.Y) * 200 / a.Height;
                bool matches = false;
                for (int dy = -1; dy <= 1 && !matches; ++dy) {
                    for (int dx = -1; dx <= 1 && !matches; ++dx) {
                        const int nx = std::clamp(sx + dx, 0, 319);
                        const int ny = std::clamp(sy + dy, 0, 199);
                        matches =
                            p.At[static_cast<size_t>(ny)][static_cast<size_t>(nx)] == shot.At(x, y);
                    }
                }
                offBlock += !matches;
            }
        }
        EXPECT_EQ(offBlock, 0);

        // The picture read back: the border that the pixel store never writes and the rows that
        // are never presented are black, the caption sits at (1, 1) and the readout at
        // (255, 182), and the mesh fills the middle.
        int border = 0;
        int captionInk = 0;
        int captionAstray = 0;
        int readoutInk = 0;
        int lit = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const Colour& colour = p.At[static_cast<size_t>(y)][static_cast<size_t>(x)];
                if (x == 0 || y == 0 || x == 319 || y >= 191) {
                    border += !IsBlack(colour);
                }
                if (y < 12 && colour == caption) {
                    const bool inCells = y >= 1 && y <= 8 && x >= 1 && x <= 1 + 8 * 40;
                    captionInk += inCells;
                    captionAstray += !inCells;
                }
                if (y >= 182 && y <= 189 && x >= 255 && x < 319 && colour == readout) {
                    ++readoutInk;
                }
                if (y >= 20 && y < 180 && x >= 60 && x < 260) {
                    lit += !IsBlack(colour);
                }
            }
        }
        EXPECT_EQ(border, 0);
        EXPECT_GT(captionInk, 0);
        EXPECT_EQ(captionAstray, 0);
        EXPECT_GT(readoutInk, 0);
        EXPECT_GT(lit, 5000) << "the mesh should fill the middle of the picture";
    }
    Focus();
    Press("Escape");
    EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
}

// Every key that puts a code into the PC's keyboard buffer ends the run with status 0, Ctrl+Break
// (which the BIOS stores as 0000h) included.
TEST_F(WindowTest, AKeyEndsTheRun) {
    const char* keys[] = {"a",      "Escape", "space", "Return",    "F12",
                          "KP_Add", "ctrl+c", "Up",    "ctrl+Pause"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        StartDemo();
        Focus();
        Press(key);
        const support::ProcessResult ended = WaitForDemoToEnd();
        EXPECT_FALSE(ended.TimedOut);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
        EXPECT_EQ(X({"xdotool", "search", "--name", "^Kalidrome$"}).Stdout, "")
            << "the window is gone";
    }
}

// Shift, Ctrl, Alt, the GUI keys and the lock keys alone put nothing into the keyboard buffer,
// nor do Pause (which holds the PC instead) and keys the PC's keyboard never had; Alt+Enter and
// Print Screen belong to the window. None of them ends the run: the second
// screenshot after them could not be written by a demo that had stopped at one of them.
TEST_F(WindowTest, ModifiersAloneAndTheWindowsOwnKeysDoNotEndTheRun) {
    scratch_.WriteFile("kalidrome-0001.png", "an earlier file");
    StartDemo();
    Focus();
    for (const char* key :
         {"shift", "Shift_R", "ctrl", "Control_R", "alt", "ISO_Level3_Shift", "super", "Super_R",
          "Caps_Lock", "Caps_Lock", "Num_Lock", "Num_Lock", "Scroll_Lock", "Scroll_Lock",
          // Pause holds the PC until the next key, which the demo never sees.
          "Pause", "space", "Menu", "XF86AudioRaiseVolume", "alt+Return", "alt+Return"}) {
        SCOPED_TRACE(key);
        Press(key);
    }
    Press("Print");
    support::WaitFor([&] { return ScreenshotWritten("kalidrome-0002.png") || demo_->HasEnded(); });
    EXPECT_TRUE(ScreenshotWritten("kalidrome-0002.png")) << DemoOutput();
    Press("Print");
    support::WaitFor([&] { return ScreenshotWritten("kalidrome-0003.png") || demo_->HasEnded(); });
    EXPECT_TRUE(ScreenshotWritten("kalidrome-0003.png")) << DemoOutput();
    EXPECT_FALSE(demo_->HasEnded());
    EXPECT_EQ(support::ReadFile(scratch_.PathOf("kalidrome-0001.png")), "an earlier file");

    support::IndexedPng png;
    ASSERT_TRUE(support::ReadIndexedPng(scratch_.PathOf("kalidrome-0002.png"), png));
    EXPECT_EQ(png.Width, 320);
    EXPECT_EQ(png.Height, 200);
    ASSERT_EQ(png.Palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(png.Palette[static_cast<size_t>(i)], support::DemoColour(i)) << "entry " << i;
    }
    support::PngPixelAspect aspect;
    ASSERT_TRUE(support::ReadPngPixelAspect(scratch_.PathOf("kalidrome-0002.png"), aspect));
    EXPECT_TRUE(aspect.Present);
    EXPECT_EQ(aspect.PerUnitX, 6u);
    EXPECT_EQ(aspect.PerUnitY, 5u);

    Press("shift+a");
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"kalidrome-0001.png", "kalidrome-0002.png",
                                        "kalidrome-0003.png", "kalidrome.vrx", "leaks.supp"}));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRun) {
    StartDemo();
    ASSERT_TRUE(support::RequestWindowClose(server_->Display(), window_));
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_FALSE(ended.TimedOut);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
}

// SIGINT, SIGTERM and SIGHUP belong to the stand-in PC, not to SDL: the run ends through the
// normal shut-down, with the status a stop has in every frontend.
TEST_F(WindowTest, AStopSignalEndsTheRunNormally) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        StartDemo();
        ASSERT_EQ(kill(demo_->Pid(), signal), 0);
        const support::ProcessResult ended = WaitForDemoToEnd();
        EXPECT_FALSE(ended.TimedOut);
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    }
}

// The lines of what the demo wrote to stderr that are its own or Xlib's: a sanitizer build adds a
// summary of the leak suppressions it used, which is none of the demo's messages.
std::vector<std::string> MessagesIn(const std::string& stderrText) {
    std::vector<std::string> messages;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("kalidrome") || line.find("X Error") != std::string::npos ||
            line.find("XIO") != std::string::npos ||
            line.find("X connection") != std::string::npos) {
            messages.push_back(line);
        }
    }
    return messages;
}

// Another client kills the window's connection, as xkill does: the run ends at once, with one line
// on stderr and status 1, instead of spinning on the dead connection.
TEST_F(WindowTest, AConnectionKilledByAnotherClientEndsTheRunAtOnce) {
    StartDemo();
    ASSERT_TRUE(support::ActOnWindow(server_->Display(), window_, support::HostileAct::KillClient));
    const auto killed = std::chrono::steady_clock::now();
    const support::ProcessResult ended = demo_->WaitForEnd(10);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed);
    EXPECT_FALSE(ended.TimedOut) << "the demo outlived its display connection";
    EXPECT_LT(seconds.count(), 2.0);
    EXPECT_EQ(ended.ExitStatus, 1) << ended.Stderr;
    const std::vector<std::string> messages = MessagesIn(ended.Stderr);
    ASSERT_EQ(messages.size(), 1u) << ended.Stderr;
    EXPECT_NE(messages[0].find("connection to the display"), std::string::npos) << ended.Stderr;
}

// A window that another client destroys ends the run as closing it does, without an X error.
TEST_F(WindowTest, AWindowDestroyedByAnotherClientEndsTheRunAsClosingDoes) {
    StartDemo();
    ASSERT_TRUE(
        support::ActOnWindow(server_->Display(), window_, support::HostileAct::DestroyWindow));
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_FALSE(ended.TimedOut);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    EXPECT_TRUE(MessagesIn(ended.Stderr).empty()) << ended.Stderr;
}

// The resident memory of a running process, in bytes, from /proc.
size_t ResidentBytes(pid_t pid) {
    std::istringstream status(support::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// Another client may make the window any size X allows, up to 32767 x 32767: the run goes on, the
// window is made one the picture can be drawn at, and memory stays bounded.
TEST_F(WindowTest, AnySizeTheDisplayAllowsKeepsTheRunGoing) {
    StartDemo();
    ASSERT_EQ(X({"xdotool", "windowsize", window_, "32767", "32767"}).ExitStatus, 0);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(support::WaitFor([&] {
        const support::ProcessResult info = X({"xwininfo", "-id", window_});
        const size_t w = info.Stdout.find("Width: ");
        const size_t h = info.Stdout.find("Height: ");
        if (info.ExitStatus != 0 || w == std::string::npos || h == std::string::npos) {
            return false;
        }
        width = std::stoi(info.Stdout.substr(w + 7));
        height = std::stoi(info.Stdout.substr(h + 8));
        return width <= 8192 && height <= 8192;
    })) << width
        << "x" << height << DemoOutput();
    // Some frames at the size it has now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(demo_->HasEnded()) << DemoOutput();
    EXPECT_LT(ResidentBytes(demo_->Pid()), size_t{3} << 30);
    Focus();
    Press("a");
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
}

// The X server ends under the window: as for a killed connection, the run ends at once.
TEST(WindowDisplay, AServerThatEndsUnderTheWindowEndsTheRunAtOnce) {
    if (support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "Xvfb is not installed, so there is no X server to open a window on";
    }
    auto server = std::make_unique<support::XvfbServer>(1280, 1024);
    support::ScratchDir scratch;
    scratch.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {
        {"DISPLAY", server->Display()},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"KALIDROME_VIDEO", "window"},
        // A server that goes away leaves libX11 and libxcb holding what they never free: the
        // display's own structures, and the refresh clock's Present event queue, which
        // xcb_unregister_for_special_event refuses to free once its connection has failed.
        {"LSAN_OPTIONS",
         "suppressions=" + scratch.WriteFile("leaks.supp", "leak:libdbus-1.so\n"
                                                           "leak:libX11.so\n"
                                                           "leak:xcb_register_for_special_xge\n")}};
    options.WorkingDirectory = scratch.Path();
    support::BackgroundProcess demo(options);
    const support::ProcessResult found =
        support::RunXTool(server->Display(), {"xdotool", "search", "--sync", "--onlyvisible",
                                              "--name", "^Kalidrome$"});
    ASSERT_EQ(found.ExitStatus, 0) << found.Stderr;
    server.reset();
    const auto gone = std::chrono::steady_clock::now();
    const support::ProcessResult ended = demo.WaitForEnd(10);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone);
    EXPECT_FALSE(ended.TimedOut) << "the demo outlived its X server";
    EXPECT_LT(seconds.count(), 2.0);
    EXPECT_EQ(ended.ExitStatus, 1) << ended.Stderr;
    EXPECT_EQ(MessagesIn(ended.Stderr).size(), 1u) << ended.Stderr;
}

// The X server killed at moments from the demo's start to its window's first pictures, while SDL
// connects, makes the window and its renderer: every run ends by itself within two seconds, by
// status 1 and one line, that the display was lost, or, where it went before the demo reached it,
// that no X server answers. Killed so, Mesa's GLX had crashed inside SDL_CreateRenderer.
TEST(WindowDisplay, AServerKilledWhileTheWindowOpensEndsTheRun) {
    if (support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "Xvfb is not installed, so there is no X server to open a window on";
    }
    support::ScratchDir scratch;
    scratch.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const std::string leaks =
        scratch.WriteFile("leaks.supp", "leak:libdbus-1.so\n"
                                        "leak:libX11.so\n"
                                        "leak:libxcb.so\n"
                                        "leak:xcb_register_for_special_xge\n");
    for (const std::string renderer : {"software", "gpu"}) {
        for (const int milliseconds : {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 100, 150, 250, 400}) {
            SCOPED_TRACE(testing::Message()
                         << renderer << ", killed after " << milliseconds << " ms");
            auto server = std::make_unique<support::XvfbServer>(1280, 1024);
            const std::string display = server->Display();
            support::ProcessOptions options;
            options.Argv = {KALIDROME_BIN_DIR "/kalidrome", "--renderer=" + renderer};
            options.Environment = {{"DISPLAY", display},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"SDL_VIDEODRIVER", std::nullopt},
                                   {"KALIDROME_VIDEO", "window"},
                                   {"LSAN_OPTIONS", "suppressions=" + leaks}};
            options.WorkingDirectory = scratch.Path();
            support::BackgroundProcess demo(options);
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            kill(server->Pid(), SIGKILL);
            server.reset();
            ASSERT_NO_FATAL_FAILURE(support::ExpectEndedOnALostDisplay(
                demo, "X server", MessagesIn,
                "kalidrome: the connection to the display '" + display + "' was lost",
                "kalidrome: cannot open the window: no X server answers at DISPLAY=" + display +
                    ";"));
        }
    }
}

// The threads of a running process, from /proc.
size_t ThreadsOf(pid_t pid) {
    size_t threads = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/task", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        ++threads;
    }
    return threads;
}

// An X server that stops answering (stopped here with SIGSTOP, as a hung one would be) while the
// window opens or while it is shown leaves the window's thread waiting inside SDL for good; a stop
// signal still ends the run within a couple of seconds, with a stop's status and one line saying
// the window was left to the display.
TEST(WindowDisplay, AStopEndsTheRunWhenTheDisplayNoLongerAnswers) {
    if (support::XvfbServer::ProgramPath().empty()) {
        GTEST_SKIP() << "Xvfb is not installed, so there is no X server to open a window on";
    }
    struct Case {
        const char* name;
        const char* renderer;
        bool whileOpening; // the server stopped before the window opened, else once it shows
        int signal;
    };
    const Case cases[] = {
        {"stopped while the window opens", "auto", true, SIGTERM},
        {"stopped under the software window", "software", false, SIGTERM},
        {"stopped under the gpu window", "gpu", false, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::XvfbServer server(1280, 1024);
        support::ScratchDir scratch;
        scratch.WriteFile("kalidrome.vrx",
                          support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome", std::string("--renderer=") + c.renderer};
        options.Environment = {{"DISPLAY", server.Display()},
                               {"WAYLAND_DISPLAY", std::nullopt},
                               {"KALIDROME_VIDEO", "window"},
                               {"LSAN_OPTIONS", "detect_leaks=0"}};
        options.WorkingDirectory = scratch.Path();
        if (c.whileOpening) {
            ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
        }
        support::BackgroundProcess demo(options);
        if (c.whileOpening) {
            // The window's thread has started: the frame loop waits for the window to open.
            ASSERT_TRUE(support::WaitFor(
                [&] { return demo.Catches(c.signal) && ThreadsOf(demo.Pid()) >= 2; }));
        } else {
            const support::ProcessResult found =
                support::RunXTool(server.Display(), {"xdotool", "search", "--sync", "--onlyvisible",
                                                     "--name", "^Kalidrome$"});
            ASSERT_EQ(found.ExitStatus, 0) << found.Stderr;
            ASSERT_EQ(kill(server.Pid(), SIGSTOP), 0);
        }
        // Long enough for the window's thread to be waiting on the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_FALSE(demo.HasEnded());
        ASSERT_EQ(kill(demo.Pid(), c.signal), 0);
        const auto sent = std::chrono::steady_clock::now();
        const support::ProcessResult ended = demo.WaitForEnd(20);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent);
        kill(server.Pid(), SIGCONT);
        EXPECT_FALSE(ended.TimedOut) << "the demo did not hear the stop";
        // Half a second's wait for the window's thread and the frame loop's next poll: about 0.6 s
        // on a quiet machine; the bound leaves room for a loaded one.
        EXPECT_LT(seconds.count(), 4.0);
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
        const std::vector<std::string> messages = MessagesIn(ended.Stderr);
        ASSERT_EQ(messages.size(), 1u) << ended.Stderr;
        EXPECT_EQ(messages[0],
                  "kalidrome: the display does not answer; ending without closing the window");
    }
}

// No display answers: the window is not opened on an invisible driver behind the user's back. The
// run stops at once with a message that names what was tried and the other frontends; an
// invisible driver runs only when SDL_VIDEODRIVER asks for it.
TEST(WindowDisplay, NoDisplayStopsAtOnceUnlessAnInvisibleDriverIsAskedFor) {
    support::ScratchDir scratch;
    scratch.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    struct Case {
        const char* name;
        std::optional<std::string> x;
        std::optional<std::string> wayland;
        const char* named; // what the message names
    };
    const Case cases[] = {
        {"no X server", ":187", std::nullopt, "DISPLAY=:187"},
        {"no compositor", std::nullopt, "wayland-187", "WAYLAND_DISPLAY=wayland-187"},
        {"neither", std::nullopt, std::nullopt, "neither DISPLAY nor WAYLAND_DISPLAY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"DISPLAY", c.x},
                               {"WAYLAND_DISPLAY", c.wayland},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"KALIDROME_VIDEO", "window"},
                               {"LSAN_OPTIONS", "detect_leaks=0"}};
        options.WorkingDirectory = scratch.Path();
        options.KillAfterSeconds = 20;
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_FALSE(result.TimedOut) << "the demo ran unseen";
        EXPECT_EQ(result.ExitStatus, 1) << result.Stderr;
        EXPECT_NE(result.Stderr.find(c.named), std::string::npos) << result.Stderr;
        EXPECT_NE(result.Stderr.find("KALIDROME_VIDEO=terminal"), std::string::npos)
            << result.Stderr;
    }

    support::ProcessOptions asked;
    asked.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    asked.Environment = {{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", "offscreen"},
                         {"KALIDROME_VIDEO", "window"},
                         {"LSAN_OPTIONS", "detect_leaks=0"}};
    asked.WorkingDirectory = scratch.Path();
    support::BackgroundProcess demo(asked);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(demo.HasEnded()) << "the invisible driver the user asked for runs";
    ASSERT_EQ(kill(demo.Pid(), SIGTERM), 0);
    const support::ProcessResult ended = demo.WaitForEnd(20);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
}

// Whatever stops the window from opening is said in one line, ours, and truly: no library's own
// complaint before it (libwayland's about XDG_RUNTIME_DIR, for one), and a video driver that SDL
// does not have is not reported as an X server that does not answer.
TEST(WindowDisplay, WhyTheWindowCannotOpenIsOneTrueLine) {
    support::ScratchDir scratch;
    scratch.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    std::unique_ptr<support::XvfbServer> server;
    if (!support::XvfbServer::ProgramPath().empty()) {
        server = std::make_unique<support::XvfbServer>(640, 480);
    }
    using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* name;
        Variables variables;
        const char* said;    // what the line says
        const char* notSaid; // what it must not say, or nullptr
        bool needsServer;
    };
    const Case cases[] = {
        {"neither display, no runtime folder",
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         "neither DISPLAY nor WAYLAND_DISPLAY is set",
         nullptr,
         false},
        {"no X server, no runtime folder",
         {{"DISPLAY", ":187"}, {"WAYLAND_DISPLAY", std::nullopt}},
         "no X server answers at DISPLAY=:187",
         "Wayland",
         false},
        {"Wayland without a runtime folder",
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-187"}},
         "WAYLAND_DISPLAY=wayland-187 cannot be reached, for XDG_RUNTIME_DIR is not set",
         nullptr,
         false},
        {"a driver SDL does not have, beside a working X server",
         {{"DISPLAY", server ? server->Display() : ""},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", "bogus"}},
         "SDL_VIDEODRIVER=bogus names none of SDL's video drivers (x11, ",
         "X server",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsServer && !server) {
            std::cout << "skipped without Xvfb: " << c.name << "\n";
            continue;
        }
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"XDG_RUNTIME_DIR", std::nullopt},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"KALIDROME_VIDEO", "window"},
                               {"LSAN_OPTIONS", "detect_leaks=0"}};
        options.Environment.insert(options.Environment.end(), c.variables.begin(),
                                   c.variables.end());
        options.WorkingDirectory = scratch.Path();
        options.KillAfterSeconds = 20;
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 1) << result.Stderr;
        const std::string prefix = "kalidrome: cannot open the window: ";
        EXPECT_TRUE(result.Stderr.starts_with(prefix)) << result.Stderr;
        EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1) << result.Stderr;
        EXPECT_NE(result.Stderr.find(c.said), std::string::npos) << result.Stderr;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(result.Stderr.find(c.notSaid), std::string::npos) << result.Stderr;
        }
        EXPECT_NE(result.Stderr.find("KALIDROME_VIDEO=terminal"), std::string::npos)
            << result.Stderr;
    }
}

// --scale=integer: every VGA pixel a block of whole window pixels, the multiples whose shape comes
// closest to the 5:6 pixel (or one multiple for square pixels), black around them.
TEST_F(WindowTest, IntegerScalingDrawsWholeBlocks) {
    struct Case {
        int Width, Height;
        const char* Aspect;
        Area Picture;
        int BlockWidth, BlockHeight;
    };
    const Case cases[] = {
        {1600, 1200, "4:3", {0, 0, 1600, 1200}, 5, 6},
        {1280, 1000, "4:3", {0, 0, 1280, 1000}, 4, 5},
        {1000, 700, "4:3", {20, 50, 960, 600}, 3, 3},
        {1000, 700, "square", {20, 50, 960, 600}, 3, 3},
        {1300, 700, "square", {170, 50, 960, 600}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " " + c.Aspect);
        RemoveScreenshots();
        StartDemo({"--scale=integer", std::string("--aspect=") + c.Aspect, "--fps=1"});
        Resize(c.Width, c.Height);
        Focus();
        support::IndexedPng png;
        support::RgbImage shot;
        ASSERT_TRUE(ShotAndWindow(c.Width, c.Height, c.Picture, png, shot)) << DemoOutput();
        const Area& a = c.Picture;
        int wrong = 0;
        for (int y = 0; y < shot.Height; ++y) {
            for (int x = 0; x < shot.Width; ++x) {
                const bool inside = x >= a.X && x < a.X + a.Width && y >= a.Y && y < a.Y + a.Height;
                const Colour expected =
                    inside
                        ? png.Palette[png.At((x - a.X) / c.BlockWidth, (y - a.Y) / c.BlockHeight)]
                        : Colour{0, 0, 0};
                wrong += shot.At(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "every window pixel is its VGA pixel's colour, or black outside";
        Press("Escape");
        EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
    }
}

// --scale=sharp: whole multiples smoothed to fit, so the middle of every VGA pixel shows its own
// colour and only the edges between pixels are blends; --aspect=square fits 8:5 with black bars.
TEST_F(WindowTest, SharpScalingAndSquarePixels) {
    struct Case {
        const char* Scale;
        const char* Aspect;
        int Width, Height;
        Area Picture;
        bool Blends;
    };
    const Case cases[] = {
        {"sharp", "4:3", 960, 720, {0, 0, 960, 720}, true},
        {"sharp", "square", 1000, 700, {0, 37, 1000, 625}, true},
        // Whole multiples already: sharp is exact there.
        {"sharp", "square", 960, 720, {0, 60, 960, 600}, false},
        {"nearest", "square", 960, 720, {0, 60, 960, 600}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Scale) + " " + c.Aspect + " " + std::to_string(c.Width));
        RemoveScreenshots();
        StartDemo(
            {std::string("--scale=") + c.Scale, std::string("--aspect=") + c.Aspect, "--fps=1"});
        Resize(c.Width, c.Height);
        Focus();
        support::IndexedPng png;
        support::RgbImage shot;
        ASSERT_TRUE(ShotAndWindow(c.Width, c.Height, c.Picture, png, shot)) << DemoOutput();
        const Area& a = c.Picture;
        EXPECT_EQ(LitOutside(shot, a), 0);
        std::set<Colour> palette(png.Palette.begin(), png.Palette.end());
        int foreign = 0;
        for (int y = a.Y; y < a.Y + a.Height; ++y) {
            for (int x = a.X; x < a.X + a.Width; ++x) {
                foreign += palette.count(shot.At(x, y)) == 0;
            }
        }
        int centres = 0;
        int matching = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const int wx = a.X + (2 * x + 1) * a.Width / 640;
                const int wy = a.Y + (2 * y + 1) * a.Height / 400;
                ++centres;
                matching += shot.At(wx, wy) == png.Palette[png.At(x, y)];
            }
        }
        if (c.Blends) {
            EXPECT_GT(foreign, 1000) << "the edges between pixels are smoothed";
            EXPECT_GT(matching, centres * 9 / 10) << "the middle of each pixel is its own colour";
        } else {
            EXPECT_EQ(foreign, 0);
            EXPECT_EQ(matching, centres);
        }
        Press("Escape");
        EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
    }
}

// --screenshot-size=1600x1200 writes each pixel as a 5x6 block, still indexed, and Print Screen
// saves in the folder the user started in, not the one --dir runs the PC in.
TEST_F(WindowTest, LargeScreenshotsGoWhereTheUserStarted) {
    const std::string mesh = scratch_.MakeDirectory("mesh");
    std::filesystem::rename(scratch_.PathOf("kalidrome.vrx"), mesh + "/kalidrome.vrx");
    StartDemo({"--screenshot-size", "1600x1200", "--dir=mesh"});
    Focus();
    // The screen as the mode switch cleared it, before the first frame is on it (a slow build
    // can be that quick), is tried again.
    support::IndexedPng png;
    std::string name;
    for (int attempt = 1; attempt <= 6; ++attempt) {
        name = "kalidrome-000" + std::to_string(attempt) + ".png";
        Press("Print");
        support::WaitFor([&] { return ScreenshotWritten(name) || demo_->HasEnded(); });
        ASSERT_TRUE(support::ReadIndexedPng(scratch_.PathOf(name), png)) << DemoOutput();
        if (!std::all_of(png.Indices.begin(), png.Indices.end(),
                         [&](uint8_t index) { return index == png.Indices.front(); })) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_FALSE(std::filesystem::exists(mesh + "/" + name));
    ASSERT_EQ(png.Width, 1600);
    ASSERT_EQ(png.Height, 1200);
    ASSERT_EQ(png.Palette.size(), 256u);
    int uneven = 0;
    std::set<uint8_t> indices;
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x) {
            uneven += png.At(x, y) != png.At(x / 5 * 5, y / 6 * 6);
            indices.insert(png.At(x, y));
        }
    }
    EXPECT_EQ(uneven, 0) << "each pixel a 5x6 block";
    EXPECT_GT(indices.size(), 20u) << "the mesh's shades, not an empty screen";
    Press("Escape");
    EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
}

// The names of the Print Screen files in the folder, and whether each reads as a whole PNG.
std::vector<std::pair<std::string, bool>> ScreenshotsIn(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> shots;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("kalidrome-")) {
            support::IndexedPng png;
            shots.emplace_back(name, support::ReadIndexedPng(entry.path().string(), png));
        }
    }
    std::sort(shots.begin(), shots.end());
    return shots;
}

// A Print Screen file is never seen unfinished: the demo is stopped (SIGSTOP) the moment a name
// appears in the folder, which is long before a 1600x1200 picture is encoded, and the file under
// that name is already a whole PNG. A run killed then (SIGKILL) leaves only whole files, and
// nothing else in the folder, hidden files included.
TEST_F(WindowTest, AScreenshotIsNeverSeenUnfinished) {
    StartDemo({"--screenshot-size=1600x1200"});
    Focus();
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, scratch_.Path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    for (int shot = 1; shot <= 3; ++shot) {
        SCOPED_TRACE(shot);
        // Watched from a thread of its own, since pressing the key waits for xdotool to end.
        std::string appeared;
        std::thread watcher([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (appeared.empty() && std::chrono::steady_clock::now() < deadline) {
                pollfd ready{watch, POLLIN, 0};
                if (poll(&ready, 1, 100) <= 0) {
                    continue;
                }
                alignas(inotify_event) char events[4096];
                const ssize_t length = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    const std::string name = event->len > 0 ? event->name : "";
                    if (name.starts_with("kalidrome-") && appeared.empty()) {
                        kill(demo_->Pid(), SIGSTOP);
                        appeared = name;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        });
        Press("Print");
        watcher.join();
        ASSERT_FALSE(appeared.empty()) << "no screenshot appeared" << DemoOutput();
        EXPECT_EQ(appeared, "kalidrome-000" + std::to_string(shot) + ".png");
        EXPECT_TRUE(ScreenshotWritten(appeared)) << appeared << " is not yet a whole PNG";
        ASSERT_EQ(kill(demo_->Pid(), SIGCONT), 0);
    }
    close(watch);
    // Two more saves under way, and the run killed while they are.
    Press("Print");
    Press("Print");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(kill(demo_->Pid(), SIGKILL), 0);
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_EQ(ended.Signal, SIGKILL);
    for (const auto& [name, whole] : ScreenshotsIn(scratch_.Path())) {
        EXPECT_TRUE(whole) << name << " was left unfinished";
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.starts_with("kalidrome") || name == "leaks.supp") << name << " was left";
    }
}

// Saves that fail (here the file size limit, which a full disk would give as well) use up no
// number: once saving works again, the first free name is the one taken. Each save says how it
// went in the window's title for two seconds, and in one line on stderr.
TEST_F(WindowTest, FailedScreenshotsLeaveNothingAndUseUpNoNumber) {
    StartDemo();
    Focus();
    // Smaller than any PNG of a screen, even the cleared one before the first frame (its palette
    // alone is 768 bytes).
    const rlimit small{200, RLIM_INFINITY};
    ASSERT_EQ(prlimit(demo_->Pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    const auto title = [&] { return X({"xdotool", "getwindowname", window_}).Stdout; };
    for (int failure = 1; failure <= 2; ++failure) {
        SCOPED_TRACE(failure);
        Press("Print");
        EXPECT_TRUE(support::WaitFor([&] {
            return title().find("cannot write") != std::string::npos;
        })) << title()
            << DemoOutput();
        EXPECT_TRUE(support::WaitFor([&] { return title() == "Kalidrome\n"; })) << title();
        EXPECT_TRUE(ScreenshotsIn(scratch_.Path()).empty());
    }
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(demo_->Pid(), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    Press("Print");
    EXPECT_TRUE(support::WaitFor([&] { return !ScreenshotsIn(scratch_.Path()).empty(); }))
        << DemoOutput();
    EXPECT_EQ(title(), "Kalidrome: saved kalidrome-0001.png\n");
    Press("Print");
    EXPECT_TRUE(support::WaitFor([&] { return ScreenshotsIn(scratch_.Path()).size() == 2; }));
    using Shots = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(ScreenshotsIn(scratch_.Path()),
              (Shots{{"kalidrome-0001.png", true}, {"kalidrome-0002.png", true}}));
    Press("Escape");
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    std::vector<std::string> lines;
    std::istringstream text(ended.Stderr);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("kalidrome")) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 4u) << ended.Stderr;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lines[static_cast<size_t>(i)].starts_with(
            "kalidrome: cannot write a screenshot in the current folder: "))
            << lines[static_cast<size_t>(i)];
    }
    EXPECT_EQ(lines[2], "kalidrome: saved kalidrome-0001.png");
    EXPECT_EQ(lines[3], "kalidrome: saved kalidrome-0002.png");
}

// With no window manager to grant fullscreen (a bare X server, as here), --fullscreen and
// Alt+Enter still cover the whole screen with the picture, and going back gives the window its
// size and place again.
TEST_F(WindowTest, FullscreenWithoutAWindowManagerCoversTheScreenAndGoesBack) {
    StartDemo({"--fullscreen", "--fps=1"});
    const Area screen{0, 0, ServerWidth, ServerHeight};
    EXPECT_TRUE(support::WaitFor([&] { return GeometryIs(screen); })) << Geometry();
    Focus();
    support::IndexedPng png;
    support::RgbImage shot;
    EXPECT_TRUE(ShotAndWindow(ServerWidth, ServerHeight, screen, png, shot)) << DemoOutput();
    Press("alt+Return");
    EXPECT_TRUE(support::WaitFor([&] {
        const Area now = Geometry();
        return now.Width == 960 && now.Height == 720;
    })) << Geometry();
    const Area window = Geometry();
    EXPECT_TRUE(ShotAndWindow(960, 720, {0, 0, 960, 720}, png, shot)) << DemoOutput();

    // A place of the user's own is the one it goes back to.
    ASSERT_EQ(X({"xdotool", "windowmove", "--sync", window_, "100", "50"}).ExitStatus, 0);
    const Area moved = Geometry();
    EXPECT_NE(moved.X, window.X);
    Press("alt+Return");
    EXPECT_TRUE(support::WaitFor([&] { return GeometryIs(screen); })) << Geometry();
    Press("alt+Return");
    EXPECT_TRUE(support::WaitFor([&] { return GeometryIs(moved); })) << Geometry();
    EXPECT_FALSE(demo_->HasEnded()) << DemoOutput();
    Press("Escape");
    EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
}

// The same under a window manager from Debian (openbox), which grants fullscreen itself: the
// screen, 5:4 here, shows the picture at 4:3 with bars above and below, and going back restores
// the window's size and place.
class ManagedWindowTest : public WindowTest {
protected:
    static constexpr int ManagedWidth = 1280;
    static constexpr int ManagedHeight = 1024;

    static void SetUpTestSuite() {
        if (support::XvfbServer::ProgramPath().empty() || support::FindOnPath("openbox").empty()) {
            return;
        }
        server_ = std::make_unique<support::XvfbServer>(ManagedWidth, ManagedHeight);
        // Debian's configuration binds Print Screen to a screenshot program of its own; this one
        // binds no key, so every key reaches the window.
        settings_ = std::make_unique<support::ScratchDir>();
        const std::string rc = settings_->WriteFile(
            "rc.xml", "<?xml version=\"1.0\"?>\n"
                      "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard/>"
                      "</openbox_config>\n");
        support::ProcessOptions options;
        options.Argv = {support::FindOnPath("openbox"), "--sm-disable", "--config-file", rc};
        options.Environment = {{"DISPLAY", server_->Display()}};
        manager_ = std::make_unique<support::BackgroundProcess>(options);
        support::WaitFor([] {
            const support::ProcessResult check = support::RunXTool(
                server_->Display(), {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
            return check.Stdout.find("window id") != std::string::npos || manager_->HasEnded();
        });
    }

    static void TearDownTestSuite() {
        manager_.reset();
        server_.reset();
        settings_.reset();
    }

    void SetUp() override {
        if (support::FindOnPath("openbox").empty()) {
            GTEST_SKIP() << "openbox is not installed";
        }
        WindowTest::SetUp();
        ASSERT_FALSE(manager_->HasEnded()) << "openbox did not start";
    }

    static std::unique_ptr<support::ScratchDir> settings_;
    static std::unique_ptr<support::BackgroundProcess> manager_;
};

std::unique_ptr<support::ScratchDir> ManagedWindowTest::settings_;
std::unique_ptr<support::BackgroundProcess> ManagedWindowTest::manager_;

TEST_F(ManagedWindowTest, AltEnterFillsTheScreenAndGoesBack) {
    StartDemo({"--fps=1"});
    Focus();
    ASSERT_EQ(X({"xdotool", "windowmove", "--sync", window_, "100", "50"}).ExitStatus, 0);
    const Area before = Geometry();
    Press("alt+Return");
    const Area screen{0, 0, ManagedWidth, ManagedHeight};
    EXPECT_TRUE(support::WaitFor([&] { return GeometryIs(screen); })) << Geometry();
    support::IndexedPng png;
    support::RgbImage shot;
    const Area picture{0, 32, 1280, 960};
    EXPECT_TRUE(ShotAndWindow(ManagedWidth, ManagedHeight, picture, png, shot)) << DemoOutput();
    EXPECT_EQ(LitOutside(shot, picture), 0);
    Press("alt+Return");
    EXPECT_TRUE(support::WaitFor([&] { return GeometryIs(before); }))
        << Geometry() << " after " << before;
    Press("Escape");
    EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
}

TEST_F(ManagedWindowTest, FullscreenAtTheStartGoesBackToTheWindowsOwnSize) {
    StartDemo({"--fullscreen"});
    EXPECT_TRUE(support::WaitFor([&] {
        return GeometryIs({0, 0, ManagedWidth, ManagedHeight});
    })) << Geometry();
    Focus();
    Press("alt+Return");
    EXPECT_TRUE(support::WaitFor([&] {
        const Area now = Geometry();
        return now.Width == 960 && now.Height == 720;
    })) << Geometry();
    Press("Escape");
    EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
}

// Pause, or Ctrl+Num Lock, holds the PC: the picture stops (two captures a second apart are the
// same) and the title says so; the next key resumes the run without the demo seeing it, and a
// later key still ends it.
TEST_F(WindowTest, PauseHoldsThePcUntilTheNextKeyWhichTheDemoDoesNotSee) {
    const auto title = [&] { return X({"xdotool", "getwindowname", window_}).Stdout; };
    const auto capture = [&](const char* name) {
        support::RgbImage image;
        EXPECT_TRUE(
            support::CaptureWindow(server_->Display(), window_, scratch_.PathOf(name), image));
        return image.Pixels;
    };
    for (const char* pause : {"Pause", "ctrl+Num_Lock"}) {
        SCOPED_TRACE(pause);
        StartDemo();
        Focus();
        const auto running = capture("running.ppm");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_NE(capture("running.ppm"), running) << "the mesh turns while the PC runs";

        Press(pause);
        EXPECT_TRUE(support::WaitFor([&] { return title() == "Kalidrome: paused\n"; })) << title();
        const auto held = capture("held.ppm");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(capture("held.ppm"), held) << "no frame ran while the PC was held";

        Press("a");
        EXPECT_TRUE(support::WaitFor([&] { return title() == "Kalidrome\n"; })) << title();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_FALSE(demo_->HasEnded()) << "the key that resumed reached the demo" << DemoOutput();
        EXPECT_NE(capture("resumed.ppm"), held) << "the run goes on";

        Press("a");
        const support::ProcessResult ended = WaitForDemoToEnd();
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    }
}

// Break (Ctrl+Pause) is a keystroke, paused or not, as the BIOS stores it; a held run still
// ends at a stop signal.
TEST_F(WindowTest, BreakOrAStopSignalEndsTheRunWhileThePcIsHeld) {
    StartDemo();
    Focus();
    Press("Pause");
    EXPECT_TRUE(support::WaitFor([&] {
        return X({"xdotool", "getwindowname", window_}).Stdout == "Kalidrome: paused\n";
    }));
    Press("ctrl+Pause");
    const support::ProcessResult ended = WaitForDemoToEnd();
    EXPECT_FALSE(ended.TimedOut);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;

    // And a stop signal ends a held run as any other.
    StartDemo();
    Focus();
    Press("Pause");
    EXPECT_TRUE(support::WaitFor([&] {
        return X({"xdotool", "getwindowname", window_}).Stdout == "Kalidrome: paused\n";
    }));
    ASSERT_EQ(kill(demo_->Pid(), SIGTERM), 0);
    const support::ProcessResult stopped = WaitForDemoToEnd();
    EXPECT_FALSE(stopped.TimedOut);
    EXPECT_EQ(stopped.ExitStatus, 0) << stopped.Stderr;
}

// The window pixels of the capture that are not those the window's scaling works out from the
// screenshot's frame.
int WrongPixels(const platform::WindowPicture& layout, platform::Scaling scaling,
                const support::IndexedPng& png, const support::RgbImage& shot) {
    uint32_t colours[256];
    for (size_t i = 0; i < 256; ++i) {
        const Colour& rgb = png.Palette[i];
        colours[i] =
            static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    std::vector<uint32_t> expected(static_cast<size_t>(shot.Width) *
                                   static_cast<size_t>(shot.Height));
    std::vector<uint32_t> rows;
    platform::DrawScaledPicture(platform::MakePictureScale(layout, scaling), png.Indices.data(),
                                colours, expected.data(), static_cast<size_t>(shot.Width), rows);
    int wrong = 0;
    for (int y = 0; y < shot.Height; ++y) {
        for (int x = 0; x < shot.Width; ++x) {
            const uint32_t e = expected[static_cast<size_t>(y * shot.Width + x)];
            wrong += shot.At(x, y) != Colour{static_cast<uint8_t>(e >> 16),
                                             static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e)};
        }
    }
    return wrong;
}

// Both renderers, the graphics card's (SDL's OpenGL renderer, on Mesa's llvmpipe here) and the
// processor's (the window's own memory through XShm), show exactly the same window pixels: those
// the window's scaling works out from the frame, at every size and setting tried here.
TEST_F(WindowTest, BothRenderersShowTheSameWindowPixels) {
    struct Case {
        const char* Scale;
        const char* Aspect;
        int Width, Height;
    };
    const Case cases[] = {
        {"nearest", "4:3", 1000, 700}, {"nearest", "square", 960, 720},
        {"sharp", "4:3", 960, 720},    {"sharp", "square", 1366, 768},
        {"sharp", "4:3", 640, 480},    {"integer", "4:3", 1280, 1000},
    };
    for (const char* renderer : {"software", "gpu"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(renderer) + " " + c.Scale + " " + c.Aspect + " " +
                         std::to_string(c.Width) + "x" + std::to_string(c.Height));
            RemoveScreenshots();
            StartDemo({std::string("--renderer=") + renderer, std::string("--scale=") + c.Scale,
                       std::string("--aspect=") + c.Aspect, "--fps=1"});
            Resize(c.Width, c.Height);
            Focus();
            const platform::Scaling scaling =
                std::string(c.Scale) == "sharp"     ? platform::Scaling::Sharp
                : std::string(c.Scale) == "integer" ? platform::Scaling::Integer
                                                    : platform::Scaling::Nearest;
            const platform::PixelShape aspect = std::string(c.Aspect) == "square"
                                                    ? platform::PixelShape::Square
                                                    : platform::PixelShape::Vga;
            const platform::WindowPicture layout =
                platform::PlacePicture(c.Width, c.Height, scaling, aspect);
            const Area picture{layout.Target.X, layout.Target.Y, layout.Target.Width,
                               layout.Target.Height};
            // A capture that differs is tried again (the frame is held while it is taken, but one
            // handed over just as Pause came may still replace it); a renderer that draws other
            // pixels differs every time.
            int wrong = -1;
            for (int attempt = 0; attempt < 4 && wrong != 0; ++attempt) {
                support::IndexedPng png;
                support::RgbImage shot;
                ASSERT_TRUE(ShotAndWindow(c.Width, c.Height, picture, png, shot)) << DemoOutput();
                wrong = WrongPixels(layout, scaling, png, shot);
            }
            EXPECT_EQ(wrong, 0) << "of " << c.Width * c.Height << " window pixels";
            Press("Escape");
            EXPECT_EQ(WaitForDemoToEnd().ExitStatus, 0);
        }
    }
}

// The lines of the demo's own on stderr.
std::vector<std::string> DemoLines(const std::string& stderrText) {
    std::vector<std::string> lines;
    std::istringstream text(stderrText);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("kalidrome: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// --verbose says what draws the window and why; how its frames keep step with the display's
// refreshes (on Xvfb, whose OpenGL is Mesa's software one and takes no swap interval, the X
// server's Present extension counts them); once, that Xvfb's display (which gives no refresh
// rate; 60 is taken) is not the VGA's 70 Hz; and at the end how many frames were drawn and shown.
TEST_F(WindowTest, VerboseSaysWhatDrawsTheWindowAndHowOftenTheDisplayRefreshes) {
    struct Case {
        const char* Renderer;
        const char* Said;
    };
    const Case cases[] = {
        {"auto", "the window is drawn by the processor into its own memory: "},
        {"software",
         "the window is drawn by the processor into its own memory, as --renderer asks"},
        {"gpu", "the window is drawn by SDL's opengl renderer (OpenGL here is "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Renderer);
        StartDemo({"--verbose", std::string("--renderer=") + c.Renderer});
        Focus();
        Press("Escape");
        const support::ProcessResult ended = WaitForDemoToEnd();
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
        const std::vector<std::string> lines = DemoLines(ended.Stderr);
        ASSERT_EQ(lines.size(), 4u) << ended.Stderr;
        EXPECT_TRUE(lines[0].starts_with(std::string("kalidrome: ") + c.Said)) << lines[0];
        EXPECT_EQ(lines[1], "kalidrome: each frame goes on the display's next refresh: the X "
                            "server says when each begins (its Present extension)");
        EXPECT_EQ(lines[2], "kalidrome: the display does not say how often it refreshes; taken "
                            "as 60 times a second, not the VGA's 70: some of the PC's frames are "
                            "never shown");
        EXPECT_TRUE(lines[3].starts_with("kalidrome: the PC drew ")) << lines[3];
    }
}

// What the window's closing line tells: frames drawn, seconds, frames shown and the display's
// refreshes over which they were shown.
struct FramesShown {
    unsigned long long Drawn = 0;
    double Seconds = 0;
    unsigned long long Shown = 0;
    unsigned long long Refreshes = 0;
};

bool ReadFramesShown(const std::string& line, FramesShown& f) {
    return std::sscanf(line.c_str(),
                       "kalidrome: the PC drew %llu frames in %lf s; the window showed %llu of "
                       "them, over %llu of the display's refreshes",
                       &f.Drawn, &f.Seconds, &f.Shown, &f.Refreshes) == 4;
}

// At the display's pace (--fps=display) the PC draws one frame to each of the display's refreshes
// (Xvfb's Present extension counts 60 a second) and the window shows every one of them, once;
// at the default 70 frames a second it draws more than the display's refreshes and the window
// shows at most one a refresh, so some frames are never shown. The counts are the demo's own,
// the refreshes the X server's.
TEST_F(WindowTest, AtTheDisplaysPaceEveryFrameIsShownOnce) {
    for (const char* renderer : {"software", "gpu"}) {
        SCOPED_TRACE(renderer);
        const std::string chosen = std::string("--renderer=") + renderer;
        for (const bool display : {true, false}) {
            SCOPED_TRACE(display ? "--fps=display" : "the default pace");
            StartDemo(display ? std::vector<std::string>{"--verbose", chosen, "--fps=display"}
                              : std::vector<std::string>{"--verbose", chosen});
            std::this_thread::sleep_for(std::chrono::seconds(3));
            ASSERT_EQ(kill(demo_->Pid(), SIGTERM), 0);
            const support::ProcessResult ended = WaitForDemoToEnd();
            EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
            const std::vector<std::string> lines = DemoLines(ended.Stderr);
            ASSERT_FALSE(lines.empty()) << ended.Stderr;
            FramesShown f;
            ASSERT_TRUE(ReadFramesShown(lines.back(), f)) << lines.back();
            ASSERT_GT(f.Seconds, 2.5);
            const double refreshRate = static_cast<double>(f.Refreshes) / f.Seconds;
            EXPECT_GT(refreshRate, 50) << "Xvfb counts 60 refreshes a second";
            EXPECT_LT(refreshRate, 62) << "Xvfb counts 60 refreshes a second";
            // Never more than one frame a refresh on screen.
            EXPECT_LE(f.Shown, f.Refreshes) << lines.back();
            if (display) {
                EXPECT_EQ(lines[2],
                          "kalidrome: the display does not say how often it refreshes; the PC "
                          "keeps the pace of its refreshes as they come (--fps=display)");
                // Every frame shown, but perhaps the last, drawn as the run was stopped.
                EXPECT_GE(f.Shown + 1, f.Drawn) << lines.back();
                EXPECT_LE(f.Shown, f.Drawn) << lines.back();
                // No more frames than refreshes, and not far fewer.
                EXPECT_LE(f.Drawn, f.Refreshes + 1) << lines.back();
                EXPECT_GT(static_cast<double>(f.Drawn), 0.6 * static_cast<double>(f.Refreshes))
                    << lines.back();
            } else {
                EXPECT_LE(static_cast<double>(f.Drawn) / f.Seconds, 71) << lines.back();
                EXPECT_GT(f.Drawn, f.Refreshes) << lines.back();
                EXPECT_LT(f.Shown, f.Drawn) << "at 70 frames a second some are never shown";
            }
        }
    }
}

} // namespace

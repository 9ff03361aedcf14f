// The built demo in a window on Wayland, on a weston of the test's own (its headless backend, with
// the test seat's keyboard): the window opens with the picture right, keys end the run, Alt+Enter
// and Print Screen work, a compositor that goes away ends the run, and the processor's own
// drawing (shared memory, no OpenGL) shows every window pixel as the window on X does.
#include "platform/frontends/window/picture_scaler.h"
#include "platform/frontends/window/window_layout.h"
#include "tests/support/background_process.h"
#include "tests/support/lost_display.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"
#include "tests/support/weston.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <linux/input-event-codes.h>

namespace {

constexpr int OutputWidth = 1280;
constexpr int OutputHeight = 1024;

using Colour = std::array<uint8_t, 3>;

// The lines of what the demo wrote to stderr that are its own.
std::vector<std::string> MessagesIn(const std::string& stderrText) {
    std::vector<std::string> messages;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("kalidrome")) {
            messages.push_back(line);
        }
    }
    return messages;
}

class WaylandWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (support::WestonCompositor::ProgramPath().empty()) {
            GTEST_SKIP()
                << "weston is not installed, so there is no compositor to open a window on";
        }
        if (support::WestonCompositor::SeatModulePath().empty()) {
            GTEST_SKIP() << "this build has no weston test seat (libweston-10-dev missing)";
        }
        scratch_.WriteFile("kalidrome.vrx",
                           support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    }

    void StartCompositor(
        support::WestonCompositor::Input input = support::WestonCompositor::Input::Keyboard) {
        weston_ = std::make_unique<support::WestonCompositor>(OutputWidth, OutputHeight, input);
    }

    support::ProcessOptions DemoOptions(const std::vector<std::string>& arguments) {
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
        // SDL opens D-Bus for the screen saver and input methods, and where there is no session
        // bus libdbus keeps a buffer it never frees; libdecor's title bar starts fontconfig,
        // which keeps its configuration for good. Those leaks are not ours.
        options.Environment = {
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", weston_->Socket()},
            {"XDG_RUNTIME_DIR", weston_->RuntimeFolder()},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"KALIDROME_VIDEO", "window"},
            {"KALIDROME_FPS", std::nullopt},
            {"LSAN_OPTIONS",
             "suppressions=" +
                 scratch_.WriteFile("leaks.supp", "leak:libdbus-1.so\nleak:libfontconfig.so\n")}};
        options.WorkingDirectory = scratch_.Path();
        return options;
    }

    // Starts the demo and waits until its window is on show.
    void StartDemo(const std::vector<std::string>& arguments = {}) {
        demo_ = std::make_unique<support::BackgroundProcess>(DemoOptions(arguments));
        ASSERT_TRUE(support::WaitFor([&] { return DemoView() || demo_->HasEnded(); }))
            << weston_->Log();
        ASSERT_TRUE(DemoView()) << DemoOutput();
    }

    std::optional<support::WestonView> DemoView() {
        for (const support::WestonView& view : weston_->Views()) {
            if (view.Pid == demo_->Pid()) {
                return view;
            }
        }
        return std::nullopt;
    }

    bool ViewIs(int x, int y, int width, int height) {
        const std::optional<support::WestonView> view = DemoView();
        return view && view->X == x && view->Y == y && view->Width == width &&
               view->Height == height;
    }

    std::string DemoOutput() {
        if (demo_ && demo_->HasEnded()) {
            const support::ProcessResult r = demo_->WaitForEnd(0);
            return "\nthe demo ended with " + std::to_string(r.ExitStatus) + ", signal " +
                   std::to_string(r.Signal) + ", stderr: " + r.Stderr;
        }
        return "";
    }

    // The window's picture (at the view's place in the output) against the Print Screen file
    // of the same frame: the demo runs at one frame a second, and a frame that changed between the
    // two is tried again. The colour at the middle of every VGA pixel must be the file's.
    bool PictureMatchesScreenshot(int& mismatched) {
        for (int attempt = 1; attempt <= 6; ++attempt) {
            const std::string name = "kalidrome-000" + std::to_string(attempt) + ".png";
            weston_->Press({KEY_SYSRQ});
            support::IndexedPng png;
            if (!support::WaitFor([&] {
                    return support::ReadIndexedPng(scratch_.PathOf(name), png) || demo_->HasEnded();
                }) ||
                png.Indices.empty()) {
                return false;
            }
            support::RgbImage output;
            const std::optional<support::WestonView> view = DemoView();
            if (!view || !weston_->Capture(output)) {
                return false;
            }
            mismatched = 0;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 320; ++x) {
                    const int wx = view->X + (2 * x + 1) * view->Width / 640;
                    const int wy = view->Y + (2 * y + 1) * view->Height / 400;
                    mismatched += output.At(wx, wy) != png.Palette[png.At(x, y)];
                }
            }
            if (mismatched == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    support::ScratchDir scratch_;
    std::unique_ptr<support::WestonCompositor> weston_;
    std::unique_ptr<support::BackgroundProcess> demo_;
};

// The window opens at 960x720 on the compositor, shows the frame Print Screen saves (each VGA
// pixel its DAC colour), and a key ends the run; Print Screen says what it saved.
TEST_F(WaylandWindowTest, ShowsThePictureAndAKeyEndsTheRun) {
    StartCompositor();
    StartDemo({"--fps=1"});
    ASSERT_TRUE(support::WaitFor([&] {
        const std::optional<support::WestonView> view = DemoView();
        return view && view->Width == 960 && view->Height == 720;
    }));
    int mismatched = -1;
    EXPECT_TRUE(PictureMatchesScreenshot(mismatched))
        << mismatched << " of 64000 pixels differ" << DemoOutput();
    weston_->Press({KEY_A});
    const support::ProcessResult ended = demo_->WaitForEnd(60);
    EXPECT_EQ(ended.Signal, 0);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    const std::vector<std::string> messages = MessagesIn(ended.Stderr);
    ASSERT_FALSE(messages.empty()) << ended.Stderr;
    EXPECT_EQ(messages.front(), "kalidrome: saved kalidrome-0001.png");
}

// Alt+Enter fills the output with the letterboxed picture, and again brings the window back at its
// size; neither ends the run, and Escape still does.
TEST_F(WaylandWindowTest, AltEnterFillsTheOutputAndGoesBack) {
    StartCompositor();
    StartDemo();
    const support::WestonView before = *DemoView();
    weston_->Press({KEY_LEFTALT, KEY_ENTER});
    EXPECT_TRUE(support::WaitFor([&] { return ViewIs(0, 0, OutputWidth, OutputHeight); }))
        << DemoOutput();
    // 1280x960 at 4:3, black bars of 32 rows above and below.
    support::RgbImage output;
    ASSERT_TRUE(weston_->Capture(output));
    int litBars = 0;
    int lit = 0;
    for (int y = 0; y < OutputHeight; ++y) {
        for (int x = 0; x < OutputWidth; ++x) {
            const bool black = output.At(x, y) == Colour{0, 0, 0};
            if (y < 32 || y >= OutputHeight - 32) {
                litBars += !black;
            } else {
                lit += !black;
            }
        }
    }
    EXPECT_EQ(litBars, 0);
    EXPECT_GT(lit, 10'000) << "the picture is on show";
    weston_->Press({KEY_LEFTALT, KEY_ENTER});
    EXPECT_TRUE(support::WaitFor([&] { return ViewIs(before.X, before.Y, 960, 720); }))
        << DemoOutput();
    EXPECT_FALSE(demo_->HasEnded()) << DemoOutput();
    weston_->Press({KEY_ESC});
    const support::ProcessResult ended = demo_->WaitForEnd(60);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
}

// The compositor ends under the window (it crashed, or was stopped): the run ends within two
// seconds with one line and status 1, as it does when the X server goes.
TEST_F(WaylandWindowTest, ACompositorThatGoesAwayEndsTheRun) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        StartCompositor();
        StartDemo();
        weston_->Kill(signal);
        const auto gone = std::chrono::steady_clock::now();
        const support::ProcessResult ended = demo_->WaitForEnd(10);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - gone;
        EXPECT_FALSE(ended.TimedOut) << "the demo outlived its compositor";
        EXPECT_LT(seconds.count(), 2.0);
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.ExitStatus, 1) << ended.Stderr;
        const std::vector<std::string> messages = MessagesIn(ended.Stderr);
        ASSERT_EQ(messages.size(), 1u) << ended.Stderr;
        EXPECT_EQ(messages[0],
                  "kalidrome: the connection to the display '" + weston_->Socket() + "' was lost");
    }
}

// The compositor killed at moments from the demo's start to its window's first pictures, while
// SDL connects, makes the window and its renderer: every run ends by itself within two seconds,
// by status 1 and one line, that the display was lost, or, where it went before the demo reached
// it, that no compositor answers. Killed so, SDL 2.26 had waited inside SDL_CreateWindow for good
// (for a configure event that never comes), and SDL, libdecor's plugin and Mesa had crashed.
TEST_F(WaylandWindowTest, ACompositorKilledWhileTheWindowOpensEndsTheRun) {
    for (const std::string renderer : {"software", "gpu"}) {
        for (const int milliseconds :
             {0, 5, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 150, 250, 400}) {
            SCOPED_TRACE(testing::Message()
                         << renderer << ", killed after " << milliseconds << " ms");
            StartCompositor();
            support::ProcessOptions options = DemoOptions({"--renderer=" + renderer});
            if (renderer == "gpu") {
                // A compositor lost while the GL renderer starts can leave allocations behind in
                // a library already unloaded when the leak check runs at exit (seen only with
                // this renderer, so the graphics driver's): their stacks name no module, so no
                // suppression can name them. The software renderer's runs keep the check.
                for (auto& [name, value] : options.Environment) {
                    if (name == "LSAN_OPTIONS") {
                        value = "detect_leaks=0";
                    }
                }
            }
            demo_ = std::make_unique<support::BackgroundProcess>(options);
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            weston_->Kill(SIGKILL);
            ASSERT_NO_FATAL_FAILURE(support::ExpectEndedOnALostDisplay(
                *demo_, "compositor", MessagesIn,
                "kalidrome: the connection to the display '" + weston_->Socket() + "' was lost",
                "kalidrome: cannot open the window: no Wayland compositor answers at "
                "WAYLAND_DISPLAY=" +
                    weston_->Socket() + ";"));
        }
    }
}

// A compositor with no seat (weston's headless backend by itself has none): SDL's Wayland driver
// cannot start there, and the run says so in one line instead of crashing inside SDL.
TEST_F(WaylandWindowTest, ACompositorWithoutASeatIsReportedNotCrashedOn) {
    StartCompositor(support::WestonCompositor::Input::None);
    support::ProcessOptions options = DemoOptions({});
    options.KillAfterSeconds = 30;
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.Signal, 0) << result.Stderr;
    EXPECT_EQ(result.ExitStatus, 1) << result.Stderr;
    const std::vector<std::string> messages = MessagesIn(result.Stderr);
    ASSERT_EQ(messages.size(), 1u) << result.Stderr;
    EXPECT_NE(messages[0].find("the Wayland compositor at WAYLAND_DISPLAY=" + weston_->Socket() +
                               " offers no seat"),
              std::string::npos)
        << messages[0];
}

// The window pixels of the capture (the view's area of the output) that are not those the
// window's scaling works out from the screenshot's frame: the pixels the X window tests hold both
// renderers to, black around the picture included.
int WrongPixels(const support::WestonView& view, platform::Scaling scaling,
                platform::PixelShape aspect, const support::IndexedPng& png,
                const support::RgbImage& output) {
    uint32_t colours[256];
    for (size_t i = 0; i < 256; ++i) {
        const Colour& rgb = png.Palette[i];
        colours[i] =
            static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    const platform::WindowPicture layout =
        platform::PlacePicture(view.Width, view.Height, scaling, aspect);
    std::vector<uint32_t> expected(static_cast<size_t>(view.Width) *
                                   static_cast<size_t>(view.Height));
    std::vector<uint32_t> rows;
    platform::DrawScaledPicture(platform::MakePictureScale(layout, scaling), png.Indices.data(),
                                colours, expected.data(), static_cast<size_t>(view.Width), rows);
    int wrong = 0;
    for (int y = 0; y < view.Height; ++y) {
        for (int x = 0; x < view.Width; ++x) {
            const uint32_t e = expected[static_cast<size_t>(y * view.Width + x)];
            wrong += output.At(view.X + x, view.Y + y) != Colour{static_cast<uint8_t>(e >> 16),
                                                                 static_cast<uint8_t>(e >> 8),
                                                                 static_cast<uint8_t>(e)};
        }
    }
    return wrong;
}

// The libraries of OpenGL that the process has loaded, by file name.
std::vector<std::string> OpenGlLibraries(pid_t pid) {
    std::vector<std::string> found;
    std::istringstream maps(support::ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libEGL", "libGL", "libgallium", "swrast_dri", "libLLVM"}) {
            if (line.find(library) != std::string::npos &&
                std::find(found.begin(), found.end(), library) == found.end()) {
                found.emplace_back(library);
            }
        }
    }
    return found;
}

// The processor's drawing on Wayland goes into shared memory of the window's own, without
// loading OpenGL at all, and shows exactly the window pixels the X window's renderers show, in
// a window and filling outputs of other sizes and shapes, at every scale and aspect.
TEST_F(WaylandWindowTest, TheProcessorsDrawingShowsTheWindowPixelsOfXWithoutOpenGl) {
    struct Case {
        const char* Scale;
        const char* Aspect;
        int OutputWidth, OutputHeight;
        bool Fullscreen;
    };
    const Case cases[] = {
        {"nearest", "4:3", 1280, 1024, false}, {"sharp", "4:3", 1280, 1024, false},
        {"sharp", "square", 1366, 768, true},  {"nearest", "square", 1000, 700, true},
        {"integer", "4:3", 1280, 1000, true},  {"sharp", "4:3", 640, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Scale) + " " + c.Aspect + " on " +
                     std::to_string(c.OutputWidth) + "x" + std::to_string(c.OutputHeight) +
                     (c.Fullscreen ? ", fullscreen" : ", in a window"));
        weston_ = std::make_unique<support::WestonCompositor>(c.OutputWidth, c.OutputHeight);
        std::vector<std::string> arguments = {"--renderer=software", "--verbose",
                                              std::string("--scale=") + c.Scale,
                                              std::string("--aspect=") + c.Aspect, "--fps=1"};
        if (c.Fullscreen) {
            arguments.push_back("--fullscreen");
        }
        StartDemo(arguments);
        const int width = c.Fullscreen ? c.OutputWidth : 960;
        const int height = c.Fullscreen ? c.OutputHeight : 720;
        ASSERT_TRUE(support::WaitFor([&] {
            const std::optional<support::WestonView> view = DemoView();
            return view && view->Width == width && view->Height == height &&
                   (!c.Fullscreen || (view->X == 0 && view->Y == 0));
        })) << DemoOutput();
        EXPECT_EQ(OpenGlLibraries(demo_->Pid()), std::vector<std::string>{});
        const platform::Scaling scaling = std::string(c.Scale) == "sharp" ? platform::Scaling::Sharp
                                          : std::string(c.Scale) == "integer"
                                              ? platform::Scaling::Integer
                                              : platform::Scaling::Nearest;
        const platform::PixelShape aspect = std::string(c.Aspect) == "square"
                                                ? platform::PixelShape::Square
                                                : platform::PixelShape::Vga;
        // A frame that changed between the screenshot and the capture is tried again; a window
        // that shows other pixels differs every time.
        int wrong = -1;
        for (int attempt = 1; attempt <= 6 && wrong != 0; ++attempt) {
            const std::string name = "kalidrome-000" + std::to_string(attempt) + ".png";
            weston_->Press({KEY_SYSRQ});
            support::IndexedPng png;
            ASSERT_TRUE(support::WaitFor([&] {
                return support::ReadIndexedPng(scratch_.PathOf(name), png) || demo_->HasEnded();
            })) << DemoOutput();
            ASSERT_FALSE(png.Indices.empty()) << DemoOutput();
            support::RgbImage output;
            const std::optional<support::WestonView> view = DemoView();
            ASSERT_TRUE(view && weston_->Capture(output)) << DemoOutput();
            ASSERT_TRUE(view->X >= 0 && view->Y >= 0 && view->X + view->Width <= output.Width &&
                        view->Y + view->Height <= output.Height &&
                        output.Pixels.size() == static_cast<size_t>(output.Width) *
                                                    static_cast<size_t>(output.Height) * 3)
                << "the window at " << view->X << "," << view->Y << " " << view->Width << "x"
                << view->Height << " lies outside the capture of " << output.Width << "x"
                << output.Height << " (" << output.Pixels.size() << " bytes)";
            wrong = WrongPixels(*view, scaling, aspect, png, output);
            if (wrong != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << width * height << " window pixels";
        weston_->Press({KEY_ESC});
        const support::ProcessResult ended = demo_->WaitForEnd(60);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
        EXPECT_NE(ended.Stderr.find("kalidrome: on Wayland: the window is drawn by the processor "
                                    "into shared memory (wl_shm), as --renderer asks"),
                  std::string::npos)
            << ended.Stderr;
        for (int n = 1; n <= 6; ++n) {
            std::filesystem::remove(scratch_.PathOf("kalidrome-000" + std::to_string(n) + ".png"));
        }
        demo_.reset();
        weston_.reset();
    }
}

// With the processor's drawing the compositor's frame callbacks say when the last picture was
// shown, and --verbose says the window keeps step with them; at the display's pace the PC then
// draws a frame for each picture the compositor takes, and every frame is shown once.
TEST_F(WaylandWindowTest, AtTheDisplaysPaceTheCompositorsFramesShowEveryFrameOnce) {
    StartCompositor();
    StartDemo({"--renderer=software", "--verbose", "--fps=display"});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(demo_->Pid(), SIGTERM), 0);
    const support::ProcessResult ended = demo_->WaitForEnd(60);
    EXPECT_EQ(ended.ExitStatus, 0) << ended.Stderr;
    const std::vector<std::string> messages = MessagesIn(ended.Stderr);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "kalidrome: each frame goes on the display as soon as the compositor has "
                        "shown the last (its frame callbacks)"),
              messages.end())
        << ended.Stderr;
    ASSERT_FALSE(messages.empty()) << ended.Stderr;
    unsigned long long drawn = 0;
    unsigned long long shown = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(messages.back().c_str(),
                          "kalidrome: the PC drew %llu frames in %lf s; the window showed %llu",
                          &drawn, &seconds, &shown),
              3)
        << messages.back();
    EXPECT_GT(seconds, 2.5);
    // Some pictures went on screen: the compositor answered.
    EXPECT_GT(static_cast<double>(drawn) / seconds, 10) << messages.back();
    // Every frame shown, but perhaps the last, drawn as the run was stopped.
    EXPECT_GE(shown + 1, drawn) << messages.back();
    EXPECT_LE(shown, drawn) << messages.back();
}

} // namespace

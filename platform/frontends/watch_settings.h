// How the stand-in PC is watched: the command line and the environment made into one set of
// settings, each checked in the terms the user gave it.
#pragma once

#include "platform/frontends/command_line.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class Video { Window, Terminal, Headless };

// How the window fills its picture area with the 320x200 pixels.
enum class Scaling {
    Nearest, // each window pixel shows the VGA pixel it falls in
    Sharp,   // whole multiples first, then smoothed down to fit: every pixel equally large
    Integer, // whole multiples only, the largest that fit, black around them
};

// The shape of one VGA pixel on screen.
enum class PixelShape {
    Vga,    // the VGA monitor's 4:3 picture: each pixel 1.2 times as tall as it is wide
    Square, // 320x200 at 8:5
};

enum class ScreenshotSize {
    Native, // 320x200, with a pHYs chunk of 5:6 for the viewers that honour it
    Large,  // 1600x1200, each pixel 5 wide and 6 tall, the shape every viewer shows right
};

struct WatchSettings {
    Video Where = Video::Headless;
    // Whether the choice of headless was the default's, made for want of a display or terminal.
    bool FellToHeadless = false;
    // The most frames a second the PC manages; 0 for as fast as this machine allows.
    uint32_t Fps = 0;
    bool Fullscreen = false;
    Scaling Scale = Scaling::Nearest;
    PixelShape Aspect = PixelShape::Vga;
    ScreenshotSize Screenshots = ScreenshotSize::Native;
    // The folder to run in, empty for the current one.
    std::string Directory;
    // Where Print Screen saves, empty for the current folder: the folder started in, when the PC
    // runs in another.
    std::string ScreenshotFolder;
};

// A watching frontend's pace when none is asked for: the VGA's 70 Hz refresh. The design runs
// flat out on its own PC, whose speed and monitor gave about this pace; here flat out is thousands
// of frames a second, and the picture could not be followed.
constexpr uint32_t PeriodFps = 70;

// What the environment and the display tell, so the choice can be made and tested without them.
struct Surroundings {
    const char* VideoVariable = nullptr;  // KALIDROME_VIDEO
    const char* FpsVariable = nullptr;    // KALIDROME_FPS
    const char* ScaleVariable = nullptr;  // KALIDROME_SCALE
    const char* AspectVariable = nullptr; // KALIDROME_ASPECT
    bool Display = false;                 // DISPLAY or WAYLAND_DISPLAY set and not empty
    bool Terminal = false;                // standard input and output are both terminals
    bool DumbTerminal = false;            // TERM unset, empty or "dumb": no cursor moves, no colour
};

// The surroundings of this process.
Surroundings ReadSurroundings();

// The value between single quotes, for a message: control characters, every other byte outside
// printable ASCII, the quote and the backslash written as escapes (\x1b, \').
std::string QuotedForMessage(std::string_view value);

struct SettingsProblem {
    // A bad option is a misuse of the command line (status 2); a bad environment variable is a
    // setting the PC cannot start with (status 1).
    bool FromCommandLine = false;
    std::string Message; // one line, without "kalidrome: " and the line end
};

// Makes the settings from the command line, which wins, and the surroundings. Returns false, with
// the first bad value in *problem, when a value is not one of those allowed. An empty variable
// counts as unset.
bool ChooseWatchSettings(const CommandLine& line, const Surroundings& around,
                         WatchSettings& settings, SettingsProblem& problem);

} // namespace platform

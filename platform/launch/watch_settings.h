// How the stand-in PC is watched: the demo's options and the environment made into one set of
// settings, each checked in the terms the user gave it.
#pragma once

#include "platform/formats/picture_size.h"
#include "platform/launch/command_line.h"
#include "platform/launch/cpu_choice.h"
#include "platform/launch/launch.h"
#include "platform/launch/setting_layers.h"
#include "platform/launch/settings_file.h"
#include "platform/pc/screen.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

enum class Video { Window, Terminal, Headless };

// How the window fills its picture area with the 320x200 pixels.
enum class Scaling {
    Nearest, // each window pixel shows the VGA pixel it falls in
    Sharp,   // whole multiples first, then smoothed down to fit: every pixel equally large
    Integer, // whole multiples only, the largest that fit, black around them
};

// How the terminal frontend draws the picture; Auto asks the terminal frontend what this terminal
// is known to show.
enum class TerminalWay { Auto, Kitty, Sixel, Sextants, Halves };

// What puts the window's picture on screen: SDL's renderer on the graphics card, or the window's
// own memory shared with the display server (XShm), filled by the processor; Auto takes the card's
// only where its OpenGL is a hardware one.
enum class Renderer { Auto, Gpu, Software };

struct WatchSettings {
    Video Where = Video::Headless;
    // Whether the choice of headless was the default's, made for want of a display or terminal.
    bool FellToHeadless = false;
    // The most frames a second the PC manages; 0 for as fast as this machine allows.
    uint32_t Fps = 0;
    // --fps=display: in a window the PC keeps the pace of the display's refreshes, one frame to
    // each, instead of Fps. Elsewhere Fps holds the frontend's own default.
    bool FpsOfDisplay = false;
    bool Fullscreen = false;
    Scaling Scale = Scaling::Nearest;
    PixelShape Aspect = PixelShape::Vga;
    TerminalWay Drawing = TerminalWay::Auto;
    Renderer Drawer = Renderer::Auto;
    // Whether to say on stderr how the picture is shown, and why.
    bool Verbose = false;
    // How Print Screen lays the screen out: Vga (320x200 marked 5:6) or Blocks (1600x1200).
    PixelAspect Screenshots = PixelAspect::Vga;
    // The folder to run in, empty for the current one.
    std::string Directory;
    // Where Print Screen saves, empty for the current folder: the folder started in, when the PC
    // runs in another.
    std::string ScreenshotFolder;
    // The system's code path by name; empty for the fastest this processor has.
    std::string CpuPath;
    // For --print-config: the settings in force and where each came from, printed instead of a
    // run; empty otherwise.
    std::string SettingsReport;
};

// A watching frontend's pace when none is asked for: the VGA's 70 Hz refresh. The design runs
// flat out on its own PC, whose speed and monitor gave about this pace; here flat out is thousands
// of frames a second, and the picture could not be followed.
constexpr uint32_t PeriodFps = 70;

// What the display and the terminal tell, so the choice can be made and tested without them.
struct Surroundings {
    bool Display = false;      // DISPLAY or WAYLAND_DISPLAY set and not empty
    bool Terminal = false;     // standard input and output are both terminals
    bool DumbTerminal = false; // TERM unset, empty or "dumb": no cursor moves, no colour
};

// The surroundings of this process, its variables looked up in environment.
Surroundings ReadSurroundings(const Environment& environment);

// The demo's settings as its options and variables give them, before the surroundings choose
// what was not given.
struct DemoLine {
    std::optional<Video> Where;
    std::optional<uint32_t> Fps;
    bool FpsOfDisplay = false;
    Scaling Scale = Scaling::Nearest;
    PixelShape Aspect = PixelShape::Vga;
    TerminalWay Drawing = TerminalWay::Auto;
    Renderer Drawer = Renderer::Auto;
    bool Verbose = false;
    PixelAspect Screenshots = PixelAspect::Vga;
    bool Fullscreen = false;
    std::string Directory;
    std::optional<Given> Cpu;
    std::optional<std::string> SettingsPath; // --config's file
    bool NoSettingsFile = false;             // --no-config
    bool PrintSettings = false;              // --print-config
};

// The demo's own name, usage and help.
extern const ProgramText DemoProgram;

// The demo's options, in the order the help lists them and their values are checked.
std::span<const Option<DemoLine>> DemoOptions();

// The settings a person keeps in the settings file, by their keys (each an option's long name).
std::span<const KeptSetting> DemoKeptSettings();

// The demo's settings from its command line, environment, settings file and surroundings, or what
// else it asks (help, version) or the problem. The file is --config's, none with --no-config, else
// the default one (DefaultSettingsPath), each read by readFile. Nothing here leaves a trace or ends
// the program.
Launch<WatchSettings> ReadDemoLaunch(int argc, char* argv[], const Environment& environment,
                                     const Surroundings& around, const CpuPaths& paths,
                                     const SettingsFileReader& readFile = ReadSettingsFile);

// For the demo's main: its settings, from this process's command line, environment and settings
// file. --help, --version and --print-config are answered and end the program here; a bad command
// line ends it with the reason, the short usage and status 2, a bad variable, a bad settings file
// or a --dir that cannot be entered with a one-line message and status 1, before anything else
// happens. Then the PC enters the folder to run in.
WatchSettings LaunchDemo(int argc, char* argv[], const CpuPaths& paths);

} // namespace platform

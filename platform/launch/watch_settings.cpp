// The demo's options, and choosing how the stand-in PC is watched from them, its environment and
// its surroundings.
#include "platform/launch/watch_settings.h"

#include "platform/launch/mesh_folder.h"
#include "platform/launch/settings_report.h"

#include <climits>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

// Compares the value with each name exactly, case included. A match writes choice and returns "",
// which is how the Take functions here report success; otherwise choice keeps what it held and
// MustBe's text is returned.
template <typename Choice, size_t N>
std::string TakeNamed(const Given& given, const std::pair<std::string_view, Choice> (&names)[N],
                      std::string_view expected, Choice& choice) {
    for (const auto& [name, value] : names) {
        if (given.Value == name) {
            choice = value;
            return {};
        }
    }
    return MustBe(given, expected);
}

// 1..1000000, written plainly in decimal, or "unlimited" for 0.
std::optional<uint32_t> ReadFps(std::string_view text) {
    // The only way to get 0, since the digits below may not begin with '0'. The result is an
    // optional holding 0, which is not the same as an empty one.
    if (text == "unlimited") {
        return 0;
    }
    // Seven characters keep the sum below 10,000,000, so the loop cannot overflow 32 bits. The
    // test of the first character also turns away "0", "070", "+70" and " 70".
    if (text.empty() || text.size() > 7 || text[0] < '1' || text[0] > '9') {
        return std::nullopt;
    }
    uint32_t fps = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // For "70" fps goes 0, 7, 70.
        fps = fps * 10 + static_cast<uint32_t>(c - '0');
    }
    // Seven digits still let 1000001 to 9999999 through, so the upper bound needs its own test.
    if (fps > 1'000'000) {
        return std::nullopt;
    }
    return fps;
}

// This table and those below are read both ways: TakeNamed goes from word to value, NameOf from
// value to word for the report. A new enumerator therefore needs a row here, and the list of words
// in its Take function is changed by hand.
constexpr std::pair<std::string_view, Video> VideoNames[] = {
    {"window", Video::Window}, {"terminal", Video::Terminal}, {"headless", Video::Headless}};
constexpr std::pair<std::string_view, Scaling> ScaleNames[] = {
    {"nearest", Scaling::Nearest}, {"sharp", Scaling::Sharp}, {"integer", Scaling::Integer}};
constexpr std::pair<std::string_view, PixelShape> AspectNames[] = {{"4:3", PixelShape::Vga},
                                                                   {"square", PixelShape::Square}};
constexpr std::pair<std::string_view, TerminalWay> TerminalNames[] = {
    {"auto", TerminalWay::Auto},
    {"kitty", TerminalWay::Kitty},
    {"sixel", TerminalWay::Sixel},
    {"sextants", TerminalWay::Sextants},
    {"halves", TerminalWay::Halves}};
constexpr std::pair<std::string_view, Renderer> RendererNames[] = {
    {"auto", Renderer::Auto}, {"gpu", Renderer::Gpu}, {"software", Renderer::Software}};

// Where is an optional, so TakeNamed fills a plain Video first. An empty Where is what tells
// ReadDemoLaunch to choose from the surroundings. After a refused word it holds Window, so it
// means something only when the returned problem is empty.
std::string TakeVideo(DemoLine& line, const Given& given) {
    Video where{};
    std::string problem = TakeNamed(given, VideoNames, "window, terminal or headless", where);
    line.Where = where;
    return problem;
}

// Both fields are written on every call, so the last call decides alone: "display" followed by
// "60" ends with FpsOfDisplay false and Fps 60, and the reverse order with FpsOfDisplay true and
// Fps empty.
std::string TakeFps(DemoLine& line, const Given& given) {
    line.FpsOfDisplay = given.Value == "display";
    line.Fps = line.FpsOfDisplay ? std::nullopt : ReadFps(given.Value);
    // Looks at whether Fps holds a value, not at the number, so "unlimited", stored as 0, passes.
    // "display" leaves Fps empty on purpose and has to be excepted.
    if (!line.Fps && !line.FpsOfDisplay) {
        return MustBe(given,
                      "a whole number of frames a second from 1 to 1000000, unlimited or display");
    }
    return {};
}

// Used for reading the file's word and for writing it back in the report.
constexpr std::pair<std::string_view, bool> YesNoNames[] = {{"yes", true}, {"no", false}};

// On the command line --fullscreen says yes by being there, and --no-fullscreen says no; the
// settings file writes yes or no.
std::string TakeFullscreen(DemoLine& line, const Given& given) {
    if (given.FromCommandLine) {
        line.Fullscreen = true;
        return {};
    }
    return TakeNamed(given, YesNoNames, "yes or no", line.Fullscreen);
}

// Writes the same field as TakeFullscreen, so whichever of the two is called last has its way.
std::string TakeNoFullscreen(DemoLine& line, const Given&) {
    line.Fullscreen = false;
    return {};
}

// The field itself is handed over, so a refused word leaves the scaling as it was.
std::string TakeScale(DemoLine& line, const Given& given) {
    return TakeNamed(given, ScaleNames, "nearest, sharp or integer", line.Scale);
}

// "4:3" is matched as a word; no ratio is worked out, so "8:5" is refused although the help
// mentions it for square pixels.
std::string TakeAspect(DemoLine& line, const Given& given) {
    return TakeNamed(given, AspectNames, "4:3 or square", line.Aspect);
}

// "auto" is a value like the others and stays Auto through ReadDemoLaunch; nothing here asks the
// terminal what it can draw.
std::string TakeTerminal(DemoLine& line, const Given& given) {
    return TakeNamed(given, TerminalNames, "auto, kitty, sixel, sextants or halves", line.Drawing);
}

std::string TakeRenderer(DemoLine& line, const Given& given) {
    return TakeNamed(given, RendererNames, "auto, gpu or software", line.Drawer);
}

std::string TakeVerbose(DemoLine& line, const Given&) {
    line.Verbose = true;
    return {};
}

// The optional separates an unknown size from a known one, and Screenshots changes only for a
// known one.
std::string TakeScreenshotSize(DemoLine& line, const Given& given) {
    // Named as the recorder's picture sizes are.
    const std::optional<PixelAspect> aspect = PictureSizeNamed(given.Value);
    if (!aspect) {
        return MustBe(given, "320x200 or 1600x1200");
    }
    line.Screenshots = *aspect;
    return {};
}

// Refusing an empty name here means that a SettingsPath which is set always has text, so
// ChooseSettingsFile can pass it straight to the reader.
std::string TakeSettingsPath(DemoLine& line, const Given& given) {
    if (given.Value.empty()) {
        return given.Name + " must name a file, not ''";
    }
    line.SettingsPath = given.Value;
    return {};
}

// Does not clear SettingsPath: ChooseSettingsFile tests this flag first, so --no-config wins over
// --config in either order.
std::string TakeNoSettingsFile(DemoLine& line, const Given&) {
    line.NoSettingsFile = true;
    return {};
}

// Only noted here. ReadDemoLaunch writes the report once all settings are chosen, and LaunchDemo
// prints it.
std::string TakePrintSettings(DemoLine& line, const Given&) {
    line.PrintSettings = true;
    return {};
}

// Each row joins an option's name, value, variable and help text to the function that stores it in
// DemoLine. The names of kept settings are repeated as keys in Kept and WordInForce, so renaming
// one means changing all three, and the help's line breaks are set by hand.
constexpr Option<DemoLine> Options[] = {
    {{"video", "WHERE", "KALIDROME_VIDEO",
      "window, terminal or headless. Default: window with a\n"
      "display, else terminal on a terminal, else headless\n"
      "(said on stderr)"},
     TakeVideo},
    {{"fps", "N|unlimited|display", "KALIDROME_FPS",
      "a PC that manages at most N frames a second (1 to\n"
      "1000000), or as fast as this machine allows, or in\n"
      "a window one frame to each of the display's\n"
      "refreshes (elsewhere display keeps the default).\n"
      "Default: 70 in a window or a terminal, the VGA's\n"
      "refresh; unlimited headless"},
     TakeFps},
    {{"fullscreen", "", "", "start the window fullscreen (Alt+Enter switches back)"},
     TakeFullscreen},
    {{"no-fullscreen", "", "", "start in a window, whatever the settings file says"},
     TakeNoFullscreen},
    {{"scale", "HOW", "KALIDROME_SCALE",
      "how the window scales the picture: nearest (default),\n"
      "sharp (whole multiples, then smoothed to fit) or\n"
      "integer (whole multiples only, black around them)"},
     TakeScale},
    {{"aspect", "SHAPE", "KALIDROME_ASPECT",
      "the picture's shape in the window and the terminal:\n"
      "4:3, the VGA monitor's (default), or square pixels\n"
      "(8:5)"},
     TakeAspect},
    {{"terminal", "WAY", "KALIDROME_TERMINAL",
      "how the terminal draws the picture: kitty (the exact\n"
      "pixels, in the kitty graphics protocol), sixel (the\n"
      "pixels scaled to the cells, 256 colour registers),\n"
      "sextants (2x3 pixels a cell, for fonts with Unicode's\n"
      "legacy computing symbols), halves (1x2 pixels a cell,\n"
      "any font) or auto (default: the graphics the terminal\n"
      "answers for, else sextants where it is known to draw\n"
      "them, else halves; halves in tmux or screen)"},
     TakeTerminal},
    {{"renderer", "WHICH", "KALIDROME_RENDERER",
      "what draws the window: gpu (SDL's renderer on the\n"
      "graphics card), software (the processor, into memory\n"
      "shared with the display server) or auto (default:\n"
      "gpu where OpenGL is a hardware one, else software)"},
     TakeRenderer},
    {{"verbose", "", "", "say on stderr how the picture is shown, and why"}, TakeVerbose},
    {{"screenshot-size", "SIZE", "",
      "320x200 (default, marked for a 5:6 pixel aspect) or\n"
      "1600x1200 (each pixel 5 wide and 6 tall)"},
     TakeScreenshotSize},
    {{"dir", "DIR", "",
      "run in DIR, where kalidrome.vrx is found (default:\n"
      "the current folder); screenshots still go to the\n"
      "folder started in"},
     TakeDirectory<DemoLine>},
    {CpuForm, TakeCpu<DemoLine>},
    {{"config", "FILE", "",
      "read the settings from FILE instead of the default\n"
      "settings file (see Settings file below)"},
     TakeSettingsPath},
    {{"no-config", "", "", "read no settings file, not even --config's"}, TakeNoSettingsFile},
    {{"print-config", "", "",
      "show the settings in force, each with where it\n"
      "came from, and exit without a run"},
     TakePrintSettings},
};

// The settings a person keeps. Left out: --verbose, which explains one run; --dir, a folder that
// a relative name would make a different one in every folder started in; --cpu, a developer's
// choice between paths that give the same picture; and the options about the file itself.
constexpr KeptSetting Kept[] = {{"video"},
                                {"fps"},
                                {"fullscreen", "no-fullscreen"},
                                {"scale"},
                                {"aspect"},
                                {"terminal"},
                                {"renderer"},
                                {"screenshot-size"}};

// --no-config reads none, --config its file, else the default file where there is one.
SettingsFile ChooseSettingsFile(const DemoLine& line, const Environment& environment,
                                const SettingsFileReader& readFile) {
    // The empty SettingsFile has no path, no entries and no problem, so the launch goes on with
    // the options, the variables and the defaults.
    if (line.NoSettingsFile) {
        return {};
    }
    // A file the user named has to exist, so true makes its absence a problem; the default file
    // below is passed false and may be missing.
    if (line.SettingsPath) {
        return readFile(*line.SettingsPath, true);
    }
    const std::string path = DefaultSettingsPath(environment);
    // An empty path means neither variable names an absolute folder, so there is nothing to give
    // the reader.
    if (path.empty()) {
        return {};
    }
    return readFile(path, false);
}

// The reverse of TakeNamed over the same tables. The first row with the value gives the word; a
// value without a row gives "", which would leave the report's line without one.
template <typename Choice, size_t N>
std::string NameOf(const std::pair<std::string_view, Choice> (&names)[N], Choice choice) {
    for (const auto& [name, value] : names) {
        if (value == choice) {
            return std::string(name);
        }
    }
    return {};
}

// Each kept setting's value in force, as the file would write it.
std::string WordInForce(const WatchSettings& settings, std::string_view key) {
    // Reads the finished WatchSettings, not the DemoLine, so video and fps show what the
    // surroundings chose when nobody gave them.
    if (key == "video") {
        return NameOf(VideoNames, settings.Where);
    }
    if (key == "fps") {
        // Has to come before Fps, which in this case holds only the fallback: 70 in a window would
        // be reported as "70" and the choice of display lost.
        if (settings.FpsOfDisplay) {
            return "display";
        }
        // ReadFps refuses "0", so the word is needed for the report to be readable as a settings
        // file.
        return settings.Fps == 0 ? "unlimited" : std::to_string(settings.Fps);
    }
    if (key == "fullscreen") {
        return NameOf(YesNoNames, settings.Fullscreen);
    }
    if (key == "scale") {
        return NameOf(ScaleNames, settings.Scale);
    }
    if (key == "aspect") {
        return NameOf(AspectNames, settings.Aspect);
    }
    if (key == "terminal") {
        return NameOf(TerminalNames, settings.Drawing);
    }
    if (key == "renderer") {
        return NameOf(RendererNames, settings.Drawer);
    }
    // Any key not tested above ends here, which is right only while screenshot-size is the one
    // kept setting without its own test. A new one needs a branch above, or it would be reported
    // as a picture size.
    return settings.Screenshots == PixelAspect::Vga ? "320x200" : "1600x1200";
}

// Why the surroundings chose a default that depends on them.
std::string DefaultWhy(const WatchSettings& settings, std::string_view key,
                       const Surroundings& around) {
    // Follows the order in which ReadDemoLaunch chooses: display first, then terminal, then
    // headless. The last text also covers a dumb terminal, where around.Terminal may be true but
    // headless was chosen.
    if (key == "video") {
        return around.Display ? "DISPLAY or WAYLAND_DISPLAY is set"
               : settings.Where == Video::Terminal
                   ? "no display, and standard input and output are a terminal"
                   : "no display and no terminal to show the picture";
    }
    // Depends on the video in force, not on the surroundings: with --video headless on a desktop
    // the default is still unlimited, and this says why.
    if (key == "fps") {
        return settings.Where == Video::Headless ? "headless runs as fast as it can"
                                                 : "the VGA's refresh rate";
    }
    // The other defaults are fixed, so they have no reason to give, and SettingsReport then writes
    // the origin alone.
    return {};
}

// Keys and origins are matched by position: Origins[k] belongs to kept[k], so for k = 1 both speak
// of fps. This holds because ReadDemoLaunch gave ReadLayeredLaunch the same DemoKeptSettings list.
std::string ReportOf(const WatchSettings& settings, const LayeredLaunch<DemoLine>& layered,
                     const DemoLine& line, const Surroundings& around) {
    const std::span<const KeptSetting> kept = DemoKeptSettings();
    std::vector<ReportedSetting> reported;
    for (size_t k = 0; k < kept.size(); ++k) {
        ReportedSetting setting{kept[k].Key, WordInForce(settings, kept[k].Key),
                                layered.Origins[k]};
        // A value from the command line, a variable or the file is explained by its origin; only a
        // default needs a reason.
        if (setting.From.From == Source::Default) {
            setting.Why = DefaultWhy(settings, setting.Key, around);
        }
        reported.push_back(setting);
    }
    return SettingsReport(DemoProgram.Name, SettingsFileLine(layered.File, line.NoSettingsFile),
                          reported);
}

// A variable that is there but empty counts as not set, so "DISPLAY=" does not promise a window.
// The null test has to come first, as the second reads through the pointer.
bool IsSet(const Environment& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr && *value != '\0';
}

// A null pointer must not reach string_view, which would read through it to find the length, so it
// is tested first. Only the whole word "dumb" matches.
bool IsDumb(const char* term) {
    return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

} // namespace

// The help repeats facts that are fixed in code elsewhere: the keys of Kept, the 64 KiB of
// SettingsFileLimit, the order of the layers. None of it is generated, so a change there has to be
// made here too. The name also goes into the report's first line.
const ProgramText DemoProgram{
    "kalidrome",
    "[OPTION]...",
    "Spin the Kalidrome mesh on a stand-in VGA PC: in a window, in a terminal, or\n"
    "headless.\n"
    "\n"
    "The demo reads kalidrome.vrx from the folder it runs in and turns it until a\n"
    "key is pressed. The options set up the PC around it, never the demo itself.\n",
    "In a terminal, COLORTERM=truecolor (or 24bit) asks for 24-bit colour instead of\n"
    "the 256-colour palette.\n"
    "\n"
    "Settings file: the settings a person keeps are read from\n"
    "$XDG_CONFIG_HOME/kalidrome/kalidrome.conf, or ~/.config/kalidrome/kalidrome.conf\n"
    "where XDG_CONFIG_HOME is unset or not an absolute path (and none where HOME is\n"
    "not one either). Each line is \"key = value\", a key the name of its option:\n"
    "video, fps, fullscreen (yes or no), scale, aspect, terminal, renderer and\n"
    "screenshot-size, each value as the option takes it. A # at the start of a line\n"
    "or after a blank begins a comment; the last line of a key wins. An option wins\n"
    "over its variable, a variable over the file, the file over the default. An\n"
    "unknown key or a bad value stops the program with the file, the line and the\n"
    "reason and status 1, as does a --config file that cannot be read; a default\n"
    "file that is not there is no problem. Only a regular file of at most 64 KiB is\n"
    "read. --print-config shows what is in force and why, itself a settings file.\n"
    "\n"
    "Keys: any key that gives a character or a code ends the run, Shift, Ctrl and\n"
    "Alt alone do not. In the window, Alt+Enter switches fullscreen and Print Screen\n"
    "saves kalidrome-0001.png, -0002, ... Headless, standard input is the keyboard:\n"
    "the run ends when a byte can be read from it, or at its end.\n"
    "\n"
    "Exit status:\n"
    "  0      a key ended the run (also closing the window, SIGINT, SIGTERM or\n"
    "         SIGHUP)\n"
    "  1      a bad environment variable, a bad or unreadable settings file, a\n"
    "         --dir that cannot be entered, or no window\n"
    "  2      a bad command line\n"
    "  74     the help or the version could not be written\n"
    "  N      \"Runtime error N\" on standard output: 2 the mesh file is missing, 3\n"
    "         its folder is missing, 4 no file handle is free to open it (the limit\n"
    "         of open files, ulimit -n, is reached), 5 access denied, 106 a malformed\n"
    "         number, 201 an index outside 0..41, 205 a real too large\n",
};

// The span points into a constant table that lasts as long as the program, so callers may keep it.
std::span<const Option<DemoLine>> DemoOptions() {
    return Options;
}

Surroundings ReadSurroundings(const Environment& environment) {
    Surroundings around;
    // Either variable is enough, and neither is tried: a display that is named but does not answer
    // still counts here.
    around.Display = IsSet(environment, "DISPLAY") || IsSet(environment, "WAYLAND_DISPLAY");
    // Both ends are needed, since keys are read from one and the picture is written to the other;
    // with output piped to a file this is false.
    around.Terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    // Kept apart from Terminal because an explicit --video terminal is checked against TERM alone,
    // even where the streams are no terminals.
    around.DumbTerminal = IsDumb(environment("TERM"));
    return around;
}

// The order of this list is also the order of the report's lines and of the origins that ReportOf
// looks up by index.
std::span<const KeptSetting> DemoKeptSettings() {
    return Kept;
}

Launch<WatchSettings> ReadDemoLaunch(int argc, char* argv[], const Environment& environment,
                                     const Surroundings& around, const CpuPaths& paths,
                                     const SettingsFileReader& readFile) {
    // Which file to read depends on --config and --no-config, so the choice is handed over as a
    // function of the DemoLine instead of being made beforehand. It captures by reference and must
    // not outlive this call.
    const SettingsFileChoice<DemoLine> chooseFile = [&](const DemoLine& line) {
        return ChooseSettingsFile(line, environment, readFile);
    };
    const LayeredLaunch<DemoLine> layered =
        ReadLayeredLaunch(DemoOptions(), DemoKeptSettings(), argc, argv, environment, chooseFile);
    const Launch<DemoLine>& read = layered.Read;
    Launch<WatchSettings> launch;
    // Copied before anything else, so that help, version or a problem returns with its request and
    // text while the settings stay at their defaults.
    launch.Asked = read.Asked;
    launch.Problem = read.Problem;
    if (launch.Asked != Request::Run) {
        return launch;
    }
    const DemoLine& line = read.Values;
    WatchSettings& settings = launch.Values;
    // A video that was asked for is taken without regard to a display, and only the terminal is
    // checked, against TERM. FellToHeadless stays false here, even for headless.
    if (line.Where) {
        settings.Where = *line.Where;
        // A terminal without cursor moves or colours would show the picture as a stream of
        // escape sequences: not a setting the PC can start with, wherever it was asked for.
        if (settings.Where == Video::Terminal && around.DumbTerminal) {
            launch.Asked = Request::BadSetting;
            launch.Problem = "the terminal frontend needs a terminal that can show it, and TERM "
                             "is unset or dumb here; set TERM, or choose --video window or "
                             "headless";
            return launch;
        }
    } else if (around.Display) {
        // The display comes before the terminal because a shell in a desktop's terminal window has
        // both, and there the window is preferred.
        settings.Where = Video::Window;
    } else if (around.Terminal && !around.DumbTerminal) {
        // A dumb terminal is passed over without complaint here, since nobody asked for it; the
        // choice falls to headless.
        settings.Where = Video::Terminal;
    } else {
        // The only place that sets FellToHeadless, which tells a fallback from headless by
        // request.
        settings.Where = Video::Headless;
        settings.FellToHeadless = true;
    }
    // Headless nobody watches, so it keeps the design's own pace: as fast as the machine allows.
    settings.Fps = line.Fps.value_or(settings.Where == Video::Headless ? 0 : PeriodFps);
    // "display" left line.Fps empty, so Fps has just been given the fallback: 70 in a window or a
    // terminal, 0 headless. That choice reads settings.Where, which therefore has to be settled
    // first.
    settings.FpsOfDisplay = line.FpsOfDisplay;
    // These have fixed defaults in DemoLine, so they need no look at the surroundings and are
    // copied as they stand.
    settings.Fullscreen = line.Fullscreen;
    settings.Scale = line.Scale;
    settings.Aspect = line.Aspect;
    settings.Drawing = line.Drawing;
    settings.Drawer = line.Drawer;
    settings.Verbose = line.Verbose;
    settings.Screenshots = line.Screenshots;
    settings.Directory = line.Directory;

    // A problem ends the launch as misuse of the command line, while a note only travels along in
    // Notes and the run goes on.
    const CpuChoice cpu = ChooseCpuPath(line.Cpu, paths);
    if (!cpu.Problem.empty()) {
        launch.Asked = Request::Misuse;
        launch.Problem = cpu.Problem;
        return launch;
    }
    if (!cpu.Note.empty()) {
        launch.Notes.push_back(cpu.Note);
    }
    settings.CpuPath = cpu.Path;
    // Comes last because the report reads the finished settings: before the steps above, Where
    // would still be Headless and Fps 0. A bad --cpu has returned by now, so it is reported even
    // with --print-config.
    if (line.PrintSettings) {
        settings.SettingsReport = ReportOf(settings, layered, line, around);
    }
    return launch;
}

WatchSettings LaunchDemo(int argc, char* argv[], const CpuPaths& paths) {
    const Environment environment = ProcessEnvironment();
    // The same environment serves the surroundings and the settings, and the default reader,
    // ReadSettingsFile, opens the real file.
    Launch<WatchSettings> launch =
        ReadDemoLaunch(argc, argv, environment, ReadSurroundings(environment), paths);
    // Anything but a run ends the program in this call, so the lines below can rely on settings
    // that were filled in to the end.
    AnswerRequest(DemoProgram, FormsOf(DemoOptions()), launch.Asked, launch.Problem, launch.Notes);
    WatchSettings& settings = launch.Values;
    // A report that was asked for always has its heading lines, so text here means --print-config.
    // It is printed before any folder is entered.
    if (!settings.SettingsReport.empty()) {
        PrintAndExit(DemoProgram, settings.SettingsReport);
    }
    // --dir, or the installed mesh's folder for want of a mesh here, becomes the PC's current
    // folder, where DOS finds kalidrome.vrx. Screenshots are the user's, not the PC's: they still
    // go to the folder the user started in.
    const MeshFolder folder = ChooseProgramMeshFolder(DemoProgram, settings.Directory);
    // Where there is no folder to enter, ScreenshotFolder stays empty, which means the current
    // folder. The settings file has been read by now, so a relative --config counts from the
    // folder started in, not from --dir.
    if (!folder.Enter.empty()) {
        char start[PATH_MAX];
        // Has to be asked before EnterMeshFolder, after which the current folder is the mesh's. If
        // getcwd fails, for instance on a path too long for the buffer, ScreenshotFolder stays
        // empty and pictures go to the folder entered.
        if (getcwd(start, sizeof start) != nullptr) {
            settings.ScreenshotFolder = start;
        }
        // A folder that cannot be entered ends the program, so the PC does not start in the wrong
        // one.
        if (const std::string problem = EnterMeshFolder(DemoProgram, folder); !problem.empty()) {
            StopWith(DemoProgram, problem, BadSettingStatus);
        }
    }
    // settings refers into the local launch, so the caller receives a copy that outlives it.
    return settings;
}

} // namespace platform

// Choosing how the stand-in PC is watched, from its options and its environment.
#include "platform/frontends/watch_settings.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

// One setting as the user gave it: its value and where, for a message in the user's terms.
struct Given {
    std::string_view Value;
    std::string_view Name; // "--fps" or "KALIDROME_FPS"
    bool FromCommandLine = false;
};

// The option if given, else the variable if set and not empty.
std::optional<Given> Pick(const std::optional<std::string>& option, std::string_view optionName,
                          const char* variable, std::string_view variableName) {
    if (option) {
        return Given{*option, optionName, true};
    }
    if (variable != nullptr && *variable != '\0') {
        return Given{variable, variableName, false};
    }
    return std::nullopt;
}

bool Refuse(const Given& given, std::string_view expected, SettingsProblem& problem) {
    problem.FromCommandLine = given.FromCommandLine;
    problem.Message = std::string(given.Name) + " must be " + std::string(expected) + ", not " +
                      QuotedForMessage(given.Value);
    return false;
}

template <typename Choice, size_t N>
bool ChooseNamed(const std::optional<Given>& given,
                 const std::pair<std::string_view, Choice> (&names)[N], std::string_view expected,
                 Choice& choice, SettingsProblem& problem) {
    if (!given) {
        return true;
    }
    for (const auto& [name, value] : names) {
        if (given->Value == name) {
            choice = value;
            return true;
        }
    }
    return Refuse(*given, expected, problem);
}

// 1..1000000, written plainly in decimal, or "unlimited" for 0.
std::optional<uint32_t> ReadFps(std::string_view text) {
    if (text == "unlimited") {
        return 0;
    }
    if (text.empty() || text.size() > 7 || text[0] < '1' || text[0] > '9') {
        return std::nullopt;
    }
    uint32_t fps = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        fps = fps * 10 + static_cast<uint32_t>(c - '0');
    }
    if (fps > 1'000'000) {
        return std::nullopt;
    }
    return fps;
}

constexpr std::pair<std::string_view, Video> VideoNames[] = {
    {"window", Video::Window}, {"terminal", Video::Terminal}, {"headless", Video::Headless}};
constexpr std::pair<std::string_view, Scaling> ScaleNames[] = {
    {"nearest", Scaling::Nearest}, {"sharp", Scaling::Sharp}, {"integer", Scaling::Integer}};
constexpr std::pair<std::string_view, PixelShape> AspectNames[] = {{"4:3", PixelShape::Vga},
                                                                   {"square", PixelShape::Square}};
constexpr std::pair<std::string_view, ScreenshotSize> ScreenshotNames[] = {
    {"320x200", ScreenshotSize::Native}, {"1600x1200", ScreenshotSize::Large}};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool IsDumb(const char* term) {
    return term == nullptr || *term == '\0' || std::string_view(term) == "dumb";
}

} // namespace

// A value goes into a message between single quotes, every byte that is not printable ASCII (a
// control character, an escape sequence, a byte of another encoding) and the quote and the
// backslash themselves written as escapes, so what reaches the user's terminal is exactly what
// was given and nothing that terminal would act on.
std::string QuotedForMessage(std::string_view value) {
    constexpr char HexDigits[] = "0123456789abcdef";
    std::string quoted = "'";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            quoted += c;
        } else {
            quoted += "\\x";
            quoted += HexDigits[byte >> 4];
            quoted += HexDigits[byte & 0xF];
        }
    }
    return quoted + "'";
}

Surroundings ReadSurroundings() {
    Surroundings around;
    around.VideoVariable = std::getenv("KALIDROME_VIDEO");
    around.FpsVariable = std::getenv("KALIDROME_FPS");
    around.ScaleVariable = std::getenv("KALIDROME_SCALE");
    around.AspectVariable = std::getenv("KALIDROME_ASPECT");
    around.Display = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    around.Terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    around.DumbTerminal = IsDumb(std::getenv("TERM"));
    return around;
}

bool ChooseWatchSettings(const CommandLine& line, const Surroundings& around,
                         WatchSettings& settings, SettingsProblem& problem) {
    settings = {};
    const auto video = Pick(line.Video, "--video", around.VideoVariable, "KALIDROME_VIDEO");
    if (video) {
        if (!ChooseNamed(video, VideoNames, "window, terminal or headless", settings.Where,
                         problem)) {
            return false;
        }
        // A terminal without cursor moves or colours would show the picture as a stream of
        // escape sequences: not a setting the PC can start with, wherever it was asked for.
        if (settings.Where == Video::Terminal && around.DumbTerminal) {
            problem = {false, "the terminal frontend needs a terminal that can show it, and TERM "
                              "is unset or dumb here; set TERM, or choose --video window or "
                              "headless"};
            return false;
        }
    } else if (around.Display) {
        settings.Where = Video::Window;
    } else if (around.Terminal && !around.DumbTerminal) {
        settings.Where = Video::Terminal;
    } else {
        settings.Where = Video::Headless;
        settings.FellToHeadless = true;
    }

    // Headless nobody watches, so it keeps the design's own pace: as fast as the machine allows.
    settings.Fps = settings.Where == Video::Headless ? 0 : PeriodFps;
    if (const auto fps = Pick(line.Fps, "--fps", around.FpsVariable, "KALIDROME_FPS")) {
        const std::optional<uint32_t> value = ReadFps(fps->Value);
        if (!value) {
            return Refuse(*fps, "a whole number of frames a second from 1 to 1000000, or unlimited",
                          problem);
        }
        settings.Fps = *value;
    }

    const auto scale = Pick(line.Scale, "--scale", around.ScaleVariable, "KALIDROME_SCALE");
    const auto aspect = Pick(line.Aspect, "--aspect", around.AspectVariable, "KALIDROME_ASPECT");
    const auto shots = Pick(line.ScreenshotSize, "--screenshot-size", nullptr, "");
    if (!ChooseNamed(scale, ScaleNames, "nearest, sharp or integer", settings.Scale, problem) ||
        !ChooseNamed(aspect, AspectNames, "4:3 or square", settings.Aspect, problem) ||
        !ChooseNamed(shots, ScreenshotNames, "320x200 or 1600x1200", settings.Screenshots,
                     problem)) {
        return false;
    }
    settings.Fullscreen = line.Fullscreen;
    if (line.Directory) {
        if (line.Directory->empty()) {
            problem = {true, "--dir must name a folder, not ''"};
            return false;
        }
        settings.Directory = *line.Directory;
    }
    return true;
}

} // namespace platform

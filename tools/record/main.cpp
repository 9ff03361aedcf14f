// kalidrome-record: runs the demo's own driver on the recording frontend and keeps its frames.
#include "app/start_up.h"
#include "platform/pc/keyboard.h"
#include "platform/recorder/recorder.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr int UsageStatus = 2;

constexpr char Usage[] =
    "usage: kalidrome-record --frames N [--first K] [--png DIR] [--digests FILE] [--gif FILE]\n"
    "                        [--fps R] [--help]\n";

constexpr char Help[] =
    "Runs the Kalidrome demo, its own driver and all, on a recording frontend and keeps the\n"
    "frames it shows. The mesh is read from kalidrome.vrx in the current directory, as by the\n"
    "demo. The clock is simulated: it reads 12:00:00.00 when the run starts and advances 1/R s\n"
    "with every frame. A keystroke is reported after frame N-1, so exactly N frames run, then\n"
    "the demo shuts down as it does after a key.\n"
    "\n"
    "  --frames N      run N frames, numbered 0 .. N-1 (N at least 1)\n"
    "  --first K       keep only frames K .. N-1 (default 0; K below N)\n"
    "  --png DIR       write each kept frame n as DIR/frame-NNNNN.png, n in five digits (more\n"
    "                  once past 99999): the screen as shown, all 200 rows, as a 320x200 8-bit\n"
    "                  indexed PNG whose palette is the DAC's, each 6-bit value v widened to\n"
    "                  (v << 2) | (v >> 4), with a pHYs chunk of 5:6 so viewers that honour it\n"
    "                  show the 4:3 picture; DIR is created if missing\n"
    "  --digests FILE  write one line per kept frame as it goes: the frame number, a space and\n"
    "                  16 lower-case hex digits, the FNV-1a 64-bit digest of the 64,000 bytes of\n"
    "                  video memory followed by the DAC's 256 entries as red, green, blue\n"
    "  --gif FILE      write the kept frames as one looping animated GIF with the DAC's palette\n"
    "                  and exact indices; each frame lasts 100/R hundredths of a second rounded,\n"
    "                  but never less than 2, because most viewers slow shorter delays down: for\n"
    "                  R above 50 every frame lasts 2 hundredths and the animation plays at 50\n"
    "                  frames a second, slower than the clock it was recorded with\n"
    "  --fps R         frames per second of the simulated clock (default 70, at least 1)\n"
    "  --help          show this text and exit\n"
    "\n"
    "--png, --digests and --gif may be given together. Options take their value as the next\n"
    "argument or after '=' (--frames=100).\n"
    "\n"
    "Each file is written under a new temporary name beside its own (FILE.XXXXXX) and takes its\n"
    "name only when complete: a PNG as soon as it is written, the digests and the GIF when the\n"
    "run ends. A run that fails leaves no partial file, and an earlier FILE as it was. A FILE\n"
    "that is a device or a pipe (/dev/stdout) is written directly.\n"
    "\n"
    "Exit status:\n"
    "  0   the N frames ran and every file was written\n"
    "  2   bad arguments (a usage message on stderr); a missing kalidrome.vrx also ends with 2,\n"
    "      after the demo's runtime error report on standard output\n"
    "  74  a PNG, digest or GIF could not be written (or DIR could not be created): the\n"
    "      recorder stops at once with a one-line message on stderr\n"
    "  130 (SIGINT, Ctrl+C) and 143 (SIGTERM): 128 + the signal that stopped the run early,\n"
    "      through the demo's normal shut-down; the files of the frames so far are kept and\n"
    "      complete\n"
    "  other statuses are the demo's runtime error numbers for a malformed kalidrome.vrx\n";

[[noreturn]] void FailUsage(const std::string& message) {
    std::fprintf(stderr, "kalidrome-record: %s\n%s", message.c_str(), Usage);
    std::exit(UsageStatus);
}

// A whole number written in decimal digits only, within [least, most].
uint64_t ParseCount(std::string_view option, std::string_view text, uint64_t least, uint64_t most) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    const bool digitsOnly = !text.empty() && text.front() != '-' && text.front() != '+';
    if (!digitsOnly || problem != std::errc{} || stop != end || value < least || value > most) {
        FailUsage(std::string(option) + " wants a whole number from " + std::to_string(least) +
                  " to " + std::to_string(most) + ", not '" + std::string(text) + "'");
    }
    return value;
}

struct Arguments {
    platform::RecorderOptions Options;
    bool FramesGiven = false;
};

// Takes "--name value" or "--name=value"; returns the option's value and moves past it.
std::string_view TakeValue(int argc, char** argv, int& i, std::string_view name,
                           std::optional<std::string_view> inlineValue) {
    if (inlineValue) {
        return *inlineValue;
    }
    if (i + 1 >= argc) {
        FailUsage(std::string(name) + " needs a value");
    }
    return argv[++i];
}

void SetOnce(bool& seen, std::string_view name) {
    if (seen) {
        FailUsage(std::string(name) + " given twice");
    }
    seen = true;
}

Arguments ParseArguments(int argc, char** argv) {
    constexpr uint64_t Unlimited = std::numeric_limits<uint64_t>::max();
    Arguments parsed;
    platform::RecorderOptions& o = parsed.Options;
    bool firstSeen = false, pngSeen = false, digestsSeen = false, gifSeen = false, fpsSeen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::optional<std::string_view> inlineValue;
        if (const size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        if (argument == "--help" && !inlineValue) {
            std::fputs(Usage, stdout);
            std::fputs("\n", stdout);
            std::fputs(Help, stdout);
            std::exit(0);
        } else if (argument == "--frames") {
            SetOnce(parsed.FramesGiven, argument);
            o.Frames =
                ParseCount(argument, TakeValue(argc, argv, i, argument, inlineValue), 1, Unlimited);
        } else if (argument == "--first") {
            SetOnce(firstSeen, argument);
            o.First =
                ParseCount(argument, TakeValue(argc, argv, i, argument, inlineValue), 0, Unlimited);
        } else if (argument == "--fps") {
            SetOnce(fpsSeen, argument);
            o.FramesPerSecond = static_cast<uint32_t>(
                ParseCount(argument, TakeValue(argc, argv, i, argument, inlineValue), 1,
                           std::numeric_limits<uint32_t>::max()));
        } else if (argument == "--png" || argument == "--digests" || argument == "--gif") {
            SetOnce(argument == "--png"       ? pngSeen
                    : argument == "--digests" ? digestsSeen
                                              : gifSeen,
                    argument);
            const std::string_view value = TakeValue(argc, argv, i, argument, inlineValue);
            if (value.empty()) {
                FailUsage(std::string(argument) + " needs a non-empty name");
            }
            (argument == "--png"       ? o.PngDirectory
             : argument == "--digests" ? o.DigestsPath
                                       : o.GifPath) = value;
        } else {
            FailUsage("unknown argument '" + std::string(argv[i]) + "'");
        }
    }
    if (!parsed.FramesGiven) {
        FailUsage("--frames is required");
    }
    if (o.First >= o.Frames) {
        FailUsage("--first must be below --frames, or no frame would be kept");
    }
    return parsed;
}

void CreatePngDirectory(const std::string& directory) {
    std::error_code problem;
    std::filesystem::create_directories(directory, problem);
    if (!problem && !std::filesystem::is_directory(directory, problem) && !problem) {
        problem = std::make_error_code(std::errc::not_a_directory);
    }
    if (problem) {
        std::fprintf(stderr, "kalidrome-record: cannot create %s: %s\n", directory.c_str(),
                     problem.message().c_str());
        std::exit(platform::RecorderWriteFailureStatus);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = ParseArguments(argc, argv);
    if (!arguments.Options.PngDirectory.empty()) {
        CreatePngDirectory(arguments.Options.PngDirectory);
    }
    app::StartAndRunDemo([&] { platform::InstallRecorder(arguments.Options); });
    // A run cut short is not the N frames asked for, though its files are whole.
    if (const int signal = platform::StopSignal(); signal != 0) {
        return 128 + signal;
    }
    return 0;
}

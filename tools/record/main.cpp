// kalidrome-record: runs the demo's own driver on the recording frontend and keeps its frames.
#include "app/start_up.h"
#include "platform/pc/keyboard.h"
#include "platform/recorder/output_clash.h"
#include "platform/recorder/recorder.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include <getopt.h>

namespace {

// Turns the command line into one platform::RecorderOptions, runs the demo with a recorder
// installed from it, and makes an exit status of how the run ended. ParseArguments loops over
// getopt_long and passes each value to Apply, which checks and stores it through the small
// parsers; rules that tie two options together wait until the loop is done. A refused argument
// goes to FailUsage, which prints and exits, so code after such a check can take its value as
// good. main then looks for outputs that clash, registers the status for a stopped run, and starts
// the demo, in that order.
constexpr int UsageStatus = 2;

// Shared by FailUsage, which prints it after its message on stderr, and ShowHelp, which prints it
// on stdout ahead of Help. An option added to Options needs its place here and in Help too, since
// neither text is built from the table.
constexpr char Usage[] =
    "usage: kalidrome-record --frames N [--first K] [--png DIR] [--png-size SIZE]\n"
    "                        [--digests FILE] [--gif FILE] [--gif-size SIZE] [--video FILE]\n"
    "                        [--video-size WxH] [--fps R] [--quiet] [--help]\n";

// Printed with fputs and not as a format, so the percent sign in "within 5% of 4:3" stands for
// itself. The limits quoted here are enforced elsewhere, some in ParseArguments and Apply and some
// behind the platform calls, so a changed limit has to be changed in both places.
constexpr char Help[] =
    "Runs the Kalidrome demo, its own driver and all, on a recording frontend and keeps the\n"
    "frames it shows. The mesh is read from kalidrome.vrx in the current directory, as by the\n"
    "demo. The clock is simulated: it reads 12:00:00.00 when the run starts and advances 1/R s\n"
    "with every frame. A keystroke is reported after frame N-1, so exactly N frames run, then\n"
    "the demo shuts down as it does after a key.\n"
    "\n"
    "  --frames N        run N frames, numbered 0 .. N-1 (N at least 1)\n"
    "  --first K         keep only frames K .. N-1 (default 0; K below N)\n"
    "  --png DIR         write each kept frame n as DIR/frame-NNNNN.png, n in five digits (more\n"
    "                    once past 99999): the screen as shown, all 200 rows, 8-bit indexed with\n"
    "                    the DAC's palette, each 6-bit value v widened to (v << 2) | (v >> 4);\n"
    "                    DIR is created, with its parents, once the mesh has loaded and before\n"
    "                    the other files, which may lie inside it\n"
    "  --png-size SIZE   320x200 (default): one pixel a pixel, with a pHYs chunk of 5:6 so the\n"
    "                    viewers that honour it show the VGA's 4:3; 1600x1200: each pixel a\n"
    "                    5x6 block, which every viewer shows at 4:3\n"
    "  --digests FILE    write one line per kept frame: the frame number, a space and 16\n"
    "                    lower-case hex digits, the FNV-1a 64-bit digest of the 64,000 bytes of\n"
    "                    video memory followed by the DAC's 256 entries as red, green, blue\n"
    "  --gif FILE        write the kept frames as one looping animated GIF with the DAC's\n"
    "                    palette and exact indices; each frame lasts 100/R hundredths of a\n"
    "                    second rounded, but never less than 2, because most viewers slow\n"
    "                    shorter delays down: for R above 50 every frame lasts 2 hundredths and\n"
    "                    the animation plays at 50 frames a second, slower than its clock\n"
    "  --gif-size SIZE   320x200 (default, with the aspect byte that browsers ignore) or\n"
    "                    1600x1200 (5x6 blocks, still indexed with the DAC's palette)\n"
    "  --video FILE      write the kept frames as one video at exactly R frames a second, a\n"
    "                    constant rate, its kind chosen by the name's extension:\n"
    "                      .mp4   H.264 (High profile, 4:2:0, constant quality 20, x264's\n"
    "                             medium preset), which every player and site takes\n"
    "                      .webm  VP9 (4:2:0, constant quality 28, libvpx's good deadline at\n"
    "                             cpu-used 5), for the web\n"
    "                      .mkv   lossless FFV1 at 320x200 with a 5:6 sample aspect ratio,\n"
    "                             decoding to exactly the DAC's colours widened to 8 bits\n"
    "                    an MP4 or WebM is scaled without smoothing, each pixel a block of whole\n"
    "                    pixels, so chroma subsampling cannot smear the small pixels and players\n"
    "                    show 4:3 without relying on metadata; its colours are BT.709 in the\n"
    "                    limited range. The same command writes the same bytes on every run\n"
    "  --video-size WxH  the MP4's or WebM's size: W a multiple of 320, H of 200, the shape\n"
    "                    within 5% of 4:3, at most 3200x2400 (default 1600x1200, 5x6 blocks;\n"
    "                    1280x1000 or 1920x1400 carry a sample aspect ratio that makes 4:3)\n"
    "  --fps R           frames per second of the simulated clock and of a video (default 70,\n"
    "                    at least 1); a WebM or MKV holds at most 1000 (its clock counts whole\n"
    "                    milliseconds), an MP4 at most 2147483647\n"
    "  --quiet           no progress line; without it a recording that takes more than about a\n"
    "                    second shows frames done, frames a second and time left on stderr,\n"
    "                    when stderr is a terminal, and clears the line at the end\n"
    "  --help            show this text and exit\n"
    "\n"
    "The outputs may be given together, but never two naming the same file (through links too,\n"
    "or a frame among the PNGs), nor one naming the mesh, DIR or a folder above DIR. Options\n"
    "take their value as the next argument or after '=' (--frames=100); a value may not begin\n"
    "with '--' (write ./--name for such a file); '--' ends the options.\n"
    "\n"
    "Each file is written without a name (or, where the file system cannot do that, under a\n"
    "temporary one beside it) and takes its name only when complete: a PNG as soon as it is\n"
    "written, the digests, the GIF and the video when the run ends. A run that fails leaves no\n"
    "partial file, and an earlier FILE as it was; a replaced FILE keeps its permissions (and\n"
    "owner, where allowed). A FILE that is a symbolic link is written through to the file it\n"
    "names; /dev/stdout, /dev/fd/N and /proc/self/fd/N, a device or a pipe are written directly.\n"
    "A named pipe (FIFO) is written once a reader has it open: the recorder waits for one as\n"
    "long as it takes, and a stop signal meanwhile ends the run with 128 + the signal, with the\n"
    "frames kept before it (none, for a pipe among the outputs other than a frame's PNG).\n"
    "\n"
    "Exit status:\n"
    "  0   the N frames ran and every file was written\n"
    "  2   bad arguments (a usage message on stderr), before any frame; a missing kalidrome.vrx\n"
    "      also ends with 2, after the demo's runtime error report on standard output\n"
    "  74  a file could not be written (or DIR created, or this help shown): the recorder stops\n"
    "      at once with a one-line message on stderr\n"
    "  128 + the signal that stopped the run early: 129 (SIGHUP), 130 (SIGINT, Ctrl+C), 143\n"
    "      (SIGTERM), and so for every signal whose default would end the process, through\n"
    "      the demo's normal shut-down: the files of the frames kept so far are complete; a run\n"
    "      stopped before its first kept frame writes nothing and leaves earlier files as\n"
    "      they were\n"
    "  other statuses are the demo's runtime error numbers for a malformed kalidrome.vrx\n";

// Being noreturn is what lets callers go straight on after a failed check, as ParsePictureSize
// does when it dereferences its optional. It leaves through std::exit, so the destructors of the
// callers' local objects don't run.
[[noreturn]] void FailUsage(const std::string& message) {
    std::fprintf(stderr, "kalidrome-record: %s\n%s", message.c_str(), Usage);
    std::exit(UsageStatus);
}

// The help goes to standard output; one that cannot be written there (a full disk, a closed
// pipe) is a failure, not a silent success.
[[noreturn]] void ShowHelp() {
    // Cleared so that the message below cannot report an error left over from an earlier call.
    errno = 0;
    // The flush belongs to the test: stdout is usually buffered, so a full disk may show only when
    // the bytes are pushed out, after every fputs has succeeded. The && chain stops at the first
    // failure, before a later call can overwrite errno.
    const bool written = std::fputs(Usage, stdout) >= 0 && std::fputs("\n", stdout) >= 0 &&
                         std::fputs(Help, stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written || std::ferror(stdout) != 0) {
        // A failure that set no errno is reported as EIO, since strerror(0) would describe a
        // success.
        std::fprintf(stderr, "kalidrome-record: cannot write the help: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        std::exit(platform::RecorderWriteFailureStatus);
    }
    std::exit(0);
}

// A whole number written in decimal digits only, within [least, most].
uint64_t ParseCount(std::string_view option, std::string_view text, uint64_t least, uint64_t most) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and stops at the first character that is not a digit: "100x"
    // gives 100 with stop short of end, and is refused by that. A number too large for 64 bits
    // comes back as a problem and not as a wrapped value.
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    // The empty test comes first because front() on an empty view is undefined.
    const bool digitsOnly = !text.empty() && text.front() != '-' && text.front() != '+';
    // Both bounds are allowed values: with least 1, "0" is refused and "1" taken. Leading zeros
    // pass, so "007" is 7.
    if (!digitsOnly || problem != std::errc{} || stop != end || value < least || value > most) {
        FailUsage(std::string(option) + " wants a whole number from " + std::to_string(least) +
                  " to " + std::to_string(most) + ", not '" + std::string(text) + "'");
    }
    return value;
}

// Used for --png-size and --gif-size. The size is kept as a pixel aspect, not as a width and
// height; a name PictureSizeNamed doesn't know ends the run with the usage message.
platform::PixelAspect ParsePictureSize(std::string_view option, std::string_view text) {
    const auto aspect = platform::PictureSizeNamed(text);
    if (!aspect) {
        FailUsage(std::string(option) + " wants 320x200 or 1600x1200, not '" + std::string(text) +
                  "'");
    }
    return *aspect;
}

// An empty name has to be refused here: ParseArguments reads an empty VideoPath as no video asked
// for, so --video= would otherwise pass unnoticed.
std::string ParseName(std::string_view option, std::string_view text) {
    if (text.empty()) {
        FailUsage(std::string(option) + " needs a non-empty name");
    }
    return std::string(text);
}

// The values start at 1000, above any character code, so they cannot be mistaken for the '?' and
// ':' that getopt_long returns, nor for a short option's letter in optopt. They must stay
// consecutive, with Frames first and HelpOption last, because ParseArguments indexes its seen
// array by id - Frames.
enum Option : int {
    Frames = 1000,
    First,
    Png,
    PngSize,
    Digests,
    Gif,
    GifSize,
    Video,
    VideoSize,
    Fps,
    Quiet,
    HelpOption,
};

// With a null flag, getopt_long returns the entry's last field, the Option value. The entry of
// zeros at the end is required: it is how getopt_long finds the end of the table.
constexpr option Options[] = {
    {"frames", required_argument, nullptr, Frames},
    {"first", required_argument, nullptr, First},
    {"png", required_argument, nullptr, Png},
    {"png-size", required_argument, nullptr, PngSize},
    {"digests", required_argument, nullptr, Digests},
    {"gif", required_argument, nullptr, Gif},
    {"gif-size", required_argument, nullptr, GifSize},
    {"video", required_argument, nullptr, Video},
    {"video-size", required_argument, nullptr, VideoSize},
    {"fps", required_argument, nullptr, Fps},
    {"quiet", no_argument, nullptr, Quiet},
    {"help", no_argument, nullptr, HelpOption},
    {nullptr, 0, nullptr, 0},
};

// Gives messages the full spelling even when the user typed less: getopt_long accepts an
// unambiguous beginning, so --dig is reported as --digests. The null test passes over the table's
// closing entry.
std::string NameOf(int id) {
    for (const option& o : Options) {
        if (o.name != nullptr && o.val == id) {
            return std::string("--") + o.name;
        }
    }
    return "?";
}

// One value, taken by its option.
void Apply(platform::RecorderOptions& o, int id, std::string_view value) {
    constexpr uint64_t Unlimited = std::numeric_limits<uint64_t>::max();
    const std::string name = NameOf(id);
    switch (id) {
    case Frames:
        o.Frames = ParseCount(name, value, 1, Unlimited);
        break;
    case First:
        o.First = ParseCount(name, value, 0, Unlimited);
        break;
    case Fps:
        // The upper bound given to ParseCount is the largest uint32_t, so the cast loses nothing.
        // The lower limit that a video's container sets is checked in ParseArguments, as --video
        // may come after --fps.
        o.FramesPerSecond =
            static_cast<uint32_t>(ParseCount(name, value, 1, std::numeric_limits<uint32_t>::max()));
        break;
    case Png:
        o.PngDirectory = ParseName(name, value);
        break;
    case PngSize:
        o.PngAspect = ParsePictureSize(name, value);
        break;
    case Digests:
        o.DigestsPath = ParseName(name, value);
        break;
    case Gif:
        o.GifPath = ParseName(name, value);
        break;
    case GifSize:
        o.GifAspect = ParsePictureSize(name, value);
        break;
    case Video: {
        o.VideoPath = ParseName(name, value);
        // The kind is taken from the name alone, while the options are read, so a wrong extension
        // ends the run before the demo starts.
        const auto format = platform::VideoFormatOfName(o.VideoPath);
        if (!format) {
            FailUsage("--video wants a name ending in .mp4, .webm or .mkv, not '" +
                      std::string(value) + "'");
        }
        o.Video = *format;
        break;
    }
    case VideoSize: {
        std::string error;
        if (!platform::ParseVideoSize(value, o.VideoPictureSize, &error)) {
            FailUsage("--video-size " + std::string(value) + ": " + error);
        }
        break;
    }
    // Quiet and HelpOption are dealt with in ParseArguments and don't come here.
    default:
        break;
    }
}

// GNU conventions through getopt_long: --name value or --name=value, options in any order among
// the words, '--' ends them. Each option at most once, so a typo cannot quietly override.
platform::RecorderOptions ParseArguments(int argc, char** argv) {
    platform::RecorderOptions o;
    // One flag for each Option value, 1011 - 1000 + 1 = 12 of them.
    bool seen[HelpOption - Frames + 1] = {};
    // Silences getopt_long's own messages, so that each error is printed once, by FailUsage.
    opterr = 0;
    int id = 0;
    // The leading ':' in the short-option string makes a missing value come back as ':' instead of
    // '?', which keeps the two errors apart. No letters follow it, so there are no short options.
    while ((id = getopt_long(argc, argv, ":", Options, nullptr)) != -1) {
        const std::string word = argv[optind - 1];
        if (id == '?') {
            // For --quiet=1 optopt holds Quiet, 1010, and the message names the option. An unknown
            // long option leaves 0 there and an unknown short one its character, below 1000, so
            // both are reported as unknown.
            FailUsage(optopt != 0 && optopt >= Frames ? NameOf(optopt) + " takes no value"
                                                      : "unknown option '" + word + "'");
        }
        if (id == ':') {
            FailUsage(NameOf(optopt) + " needs a value");
        }
        // The index is in range only because '?' and ':' have already ended the run above. It is a
        // reference, so setting given below marks the array itself.
        bool& given = seen[id - Frames];
        if (given) {
            FailUsage(NameOf(id) + " given twice");
        }
        given = true;
        // Acts as soon as it is met: --help needs no --frames and later words are not looked at,
        // but a bad option before it still fails first.
        if (id == HelpOption) {
            ShowHelp();
        }
        // Must come before optarg is read: --quiet takes no value, so optarg is null and a
        // string_view cannot be made from it.
        if (id == Quiet) {
            o.Quiet = true;
            continue;
        }
        const std::string_view value = optarg;
        // getopt_long takes the next word as the value whatever it looks like, so --gif --quiet
        // would write a GIF called "--quiet" and lose the option. A single leading dash is let
        // through.
        if (value.starts_with("--")) {
            FailUsage(NameOf(id) + " wants a value, not the option '" + std::string(value) +
                      "' (a file of that name is ./" + std::string(value) + ")");
        }
        Apply(o, id, value);
    }
    // getopt_long by default moves words that are not options to the end, so optind now stands at
    // the first of them, wherever it was typed.
    if (optind < argc) {
        FailUsage("unexpected argument '" + std::string(argv[optind]) + "'");
    }
    // Asks whether the option was given, not what o.Frames holds, so it doesn't depend on the
    // field's default.
    if (!seen[Frames - Frames]) {
        FailUsage("--frames is required");
    }
    // Waits until the loop is over because the two may come in either order. With --frames 100,
    // --first 99 keeps one frame and --first 100 is refused.
    if (o.First >= o.Frames) {
        FailUsage("--first must be below --frames, or no frame would be kept");
    }
    // A rate the container cannot time exactly would repeat timestamps or be rounded silently.
    if (!o.VideoPath.empty() && o.FramesPerSecond > platform::FastestVideoRate(o.Video)) {
        // For example, --fps 2000 with a .webm name ends here, as that clock holds at most 1000;
        // without --video the same rate is accepted, for no container has to time it.
        FailUsage("--fps " + std::to_string(o.FramesPerSecond) + ": " +
                  (o.Video == platform::VideoFormat::Mp4 ? "an MP4" : "a WebM or MKV") +
                  " holds at most " + std::to_string(platform::FastestVideoRate(o.Video)) +
                  " frames a second" +
                  (o.Video == platform::VideoFormat::Mp4
                       ? ""
                       : " (its clock counts whole milliseconds)"));
    }
    return o;
}

// 128 + the signal that stopped the run, as a shell reports a process the signal ended; 0 for a
// run that recorded every frame asked for.
uint8_t StatusOfStoppedRun(int signal) {
    // SIGINT, 2, gives 130. The cast is needed because the sum is an int.
    return signal != 0 ? static_cast<uint8_t>(128 + signal) : uint8_t{0};
}

} // namespace

// The options must outlive the run, since the callback handed to the demo holds them by reference;
// they are a local of main for that reason. FindOutputClash answers with the message itself, empty
// when there is no clash.
int main(int argc, char** argv) {
    const platform::RecorderOptions options = ParseArguments(argc, argv);
    if (const std::string clash = platform::FindOutputClash(options); !clash.empty()) {
        FailUsage(clash);
    }
    // A run cut short is not the N frames asked for, though its files are whole; so also when the
    // stop comes while the mesh is still being read.
    platform::SetStoppedRunStatus(StatusOfStoppedRun);
    // The recorder is not installed here but handed over as a callback, so that StartAndRunDemo
    // chooses the moment in its own start-up.
    app::StartAndRunDemo([&] { platform::InstallRecorder(options); });
    // Reached when StartAndRunDemo returns: 0 if no signal stopped the run, otherwise the same
    // status that was registered above.
    return StatusOfStoppedRun(platform::StopSignal());
}

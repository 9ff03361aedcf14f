// kalidrome-record's options, and its settings made from them.
#include "platform/recorder/record_launch.h"

#include "platform/launch/mesh_folder.h"
#include "platform/pc/quoted_text.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// A whole number written in decimal digits only, within [least, most].
std::optional<uint64_t> ReadCount(std::string_view text, uint64_t least, uint64_t most) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no white space and ignores the locale. A value above 2^64-1 comes back as
    // an error instead of wrapping round, and "12x" gives 12 with stop left at the x, short of
    // end.
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    // The test for empty text comes first because front() may not be called on an empty view.
    const bool digitsOnly = !text.empty() && text.front() != '-' && text.front() != '+';
    // The range is compared last, once the parse is known to have succeeded and to have used the
    // whole text; before that, value may still be the 0 it started as.
    if (!digitsOnly || problem != std::errc{} || stop != end || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

// Follows the convention of the Take functions here: the returned string is the problem, and an
// empty one means success. The count is written on success alone, so a refused value leaves it as
// it was.
std::string TakeCount(const Given& given, uint64_t least, uint64_t most, uint64_t& count) {
    const std::optional<uint64_t> value = ReadCount(given.Value, least, most);
    if (!value) {
        return MustBe(given, "a whole number from " + std::to_string(least) + " to " +
                                 std::to_string(most));
    }
    count = *value;
    return {};
}

// The word in what completes the message, as in "must name a file, not ''". An empty name has to
// be refused here because the recorder reads an empty path as an output not asked for, and would
// skip it without a word. Whether the path can be written is found out when the recorder opens it.
std::string TakeName(const Given& given, std::string_view what, std::string& name) {
    if (given.Value.empty()) {
        return given.Name + " must name a " + std::string(what) + ", not ''";
    }
    name = given.Value;
    return {};
}

// The aspect keeps its earlier value when the size is not one of the two known names.
std::string TakePictureSize(const Given& given, PixelAspect& aspect) {
    const std::optional<PixelAspect> named = PictureSizeNamed(given.Value);
    if (!named) {
        return MustBe(given, "320x200 or 1600x1200");
    }
    aspect = *named;
    return {};
}

// As the upper bound this refuses nothing by itself: a number too large for 64 bits already fails
// in from_chars.
constexpr uint64_t Unlimited = std::numeric_limits<uint64_t>::max();

// The flag records that the option was present, whatever its value, so ReadRecordLaunch can tell a
// missing --frames from a given one without reserving a special count.
std::string TakeFrames(RecordLine& line, const Given& given) {
    line.FramesGiven = true;
    return TakeCount(given, 1, Unlimited, line.Options.Frames);
}

// Zero is allowed because frames are numbered from 0. The value is not compared with --frames
// here, since that option may come later on the line; ReadRecordLaunch compares them once both are
// read.
std::string TakeFirst(RecordLine& line, const Given& given) {
    return TakeCount(given, 0, Unlimited, line.Options.First);
}

std::string TakePng(RecordLine& line, const Given& given) {
    return TakeName(given, "folder", line.Options.PngDirectory);
}

std::string TakePngSize(RecordLine& line, const Given& given) {
    return TakePictureSize(given, line.Options.PngAspect);
}

std::string TakeDigests(RecordLine& line, const Given& given) {
    return TakeName(given, "file", line.Options.DigestsPath);
}

std::string TakeGif(RecordLine& line, const Given& given) {
    return TakeName(given, "file", line.Options.GifPath);
}

std::string TakeGifSize(RecordLine& line, const Given& given) {
    return TakePictureSize(given, line.Options.GifAspect);
}

// The path and its format are stored together, after the extension is recognised, so the format
// always belongs to the name beside it.
std::string TakeVideo(RecordLine& line, const Given& given) {
    const std::optional<VideoFormat> format = VideoFormatOfName(given.Value);
    if (!format) {
        return MustBe(given, "a name ending in .mp4, .webm or .mkv");
    }
    line.Options.VideoPath = given.Value;
    line.Options.Video = *format;
    return {};
}

// ParseVideoSize gives its own reason for refusing a size, so the message is built around that
// reason instead of through MustBe. The value is quoted because it is whatever the user typed.
std::string TakeVideoSize(RecordLine& line, const Given& given) {
    std::string error;
    if (!ParseVideoSize(given.Value, line.Options.VideoPictureSize, &error)) {
        return given.Name + " " + QuotedForMessage(given.Value) + ": " + error;
    }
    return {};
}

// The upper bound is the largest 32-bit number, so the cast loses nothing. On a refused value fps
// is still 0 and that 0 is stored, so the returned problem must be heeded before the rate is used.
std::string TakeFps(RecordLine& line, const Given& given) {
    uint64_t fps = 0;
    std::string problem = TakeCount(given, 1, std::numeric_limits<uint32_t>::max(), fps);
    line.Options.FramesPerSecond = static_cast<uint32_t>(fps);
    return problem;
}

// The option takes no value, so there is nothing to check and no problem to return.
std::string TakeQuiet(RecordLine& line, const Given&) {
    line.Options.Quiet = true;
    return {};
}

// Each row pairs the text shown in the help with the function that stores the value in a
// RecordLine. The limits in the text are enforced elsewhere and must be changed along with it: the
// lower bound of --fps is in TakeFps, while the bound set by the video's container is tested in
// ReadRecordLaunch, where both options are known.
constexpr Option<RecordLine> Options[] = {
    {{"frames", "N", "", "run N frames, numbered 0 .. N-1 (N at least 1);\nrequired"}, TakeFrames},
    {{"first", "K", "", "keep only frames K .. N-1 (default 0; K below N)"}, TakeFirst},
    {{"png", "DIR", "",
      "write each kept frame n as DIR/frame-NNNNN.png, n in\n"
      "five digits (more once past 99999): the screen as\n"
      "shown, all 200 rows, 8-bit indexed with the DAC's\n"
      "palette, each 6-bit value v widened to\n"
      "(v << 2) | (v >> 4); DIR is created, with its\n"
      "parents, once the mesh has loaded and before the\n"
      "other files, which may lie inside it"},
     TakePng},
    {{"png-size", "SIZE", "",
      "320x200 (default): one pixel a pixel, with a pHYs\n"
      "chunk of 6 pixels a unit across and 5 down (each\n"
      "pixel 5 wide to 6 tall) so the viewers that honour it\n"
      "show the VGA's 4:3; 1600x1200: each pixel a 5x6\n"
      "block, which every viewer shows at 4:3"},
     TakePngSize},
    {{"digests", "FILE", "",
      "write one line per kept frame: the frame number, a\n"
      "space and 16 lower-case hex digits, the FNV-1a 64-bit\n"
      "digest of the 64,000 bytes of video memory followed\n"
      "by the DAC's 256 entries as red, green, blue"},
     TakeDigests},
    {{"gif", "FILE", "",
      "write the kept frames as one looping animated GIF\n"
      "with the DAC's palette and exact indices; each frame\n"
      "lasts 100/R hundredths of a second rounded, but never\n"
      "less than 2, because most viewers slow shorter delays\n"
      "down: for R above 50 every frame lasts 2 hundredths\n"
      "and the animation plays at 50 frames a second, slower\n"
      "than its clock"},
     TakeGif},
    {{"gif-size", "SIZE", "",
      "320x200 (default, with the aspect byte that browsers\n"
      "ignore) or 1600x1200 (5x6 blocks, still indexed with\n"
      "the DAC's palette)"},
     TakeGifSize},
    {{"video", "FILE", "",
      "write the kept frames as one video at exactly R\n"
      "frames a second, a constant rate, its kind chosen by\n"
      "the name's extension:\n"
      "  .mp4   H.264 (High profile, 4:2:0, constant\n"
      "         quality 20, x264's medium preset), which\n"
      "         every player and site takes\n"
      "  .webm  VP9 (4:2:0, constant quality 28, libvpx's\n"
      "         realtime deadline at cpu-used 6), for the web\n"
      "  .mkv   lossless FFV1 at 320x200 with a 5:6 sample\n"
      "         aspect ratio, decoding to exactly the DAC's\n"
      "         colours widened to 8 bits\n"
      "an MP4 or WebM is scaled without smoothing, each\n"
      "pixel a block of whole pixels, so chroma subsampling\n"
      "cannot smear the small pixels and players show 4:3\n"
      "without relying on metadata; its colours are BT.709\n"
      "in the limited range. The same command writes the\n"
      "same bytes on every run"},
     TakeVideo},
    {{"video-size", "WxH", "",
      "the MP4's or WebM's size, W and H even, from 320x240\n"
      "to 3840 wide and 2400 tall (default 1600x1200, 5x6\n"
      "blocks). Whole blocks near 4:3 (1280x1000, 1920x1400,\n"
      "... 3200x2400) fill the picture and carry a sample\n"
      "aspect ratio that makes 4:3; any other size, as\n"
      "1280x720, 1920x1080, 2560x1440 or 3840x2160, has\n"
      "square samples and the 4:3 picture as large as fits,\n"
      "centred on black, in whole blocks where it is a\n"
      "multiple of 1600x1200 and otherwise sharp: drawn in\n"
      "blocks at the next multiple up and averaged down"},
     TakeVideoSize},
    {{"fps", "R", "",
      "frames per second of the simulated clock and of a\n"
      "video (default 70, at least 1); a WebM or MKV holds\n"
      "at most 1000 (its clock counts whole milliseconds),\n"
      "an MP4 at most 2147483647"},
     TakeFps},
    {{"quiet", "", "",
      "no progress line; without it a recording that takes\n"
      "more than about a second shows frames done, frames a\n"
      "second and time left on stderr, when stderr is a\n"
      "terminal, shortened to fit its width (none where\n"
      "even \"D/N\" does not fit), and clears the line at\n"
      "the end"},
     TakeQuiet},
    {{"dir", "DIR", "",
      "run in DIR, where kalidrome.vrx is found (default:\n"
      "the current folder); output names are still taken\n"
      "from the folder started in"},
     TakeDirectory<RecordLine>},
    {CpuForm, TakeCpu<RecordLine>},
};

// A name relative to the folder started in, made to name the same file from any other.
void MakeAbsolute(std::string& name, const std::string& start) {
    // An empty name must stay empty, since it means the output was not asked for; a folder put
    // before it would switch that output on. Started in /tmp, "out.gif" becomes "/tmp/out.gif",
    // while "/dev/stdout" is left alone.
    if (!name.empty() && name.front() != '/') {
        name = start + "/" + name;
    }
}

} // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this source file. The exit statuses are spelled out here
// as text while the code ends with named constants, so a change to one needs a change to the
// other.
const ProgramText RecordProgram{
    "kalidrome-record",
    "--frames=N [OPTION]...",
    "Run the Kalidrome demo, its own driver and all, on a recording frontend and\n"
    "keep the frames it shows. The mesh is read from kalidrome.vrx in the current\n"
    "folder (or --dir's), as by the demo. The clock is simulated: it reads\n"
    "12:00:00.00 when the run starts and advances 1/R s with every frame. A\n"
    "keystroke is reported after frame N-1, so exactly N frames run, then the demo\n"
    "shuts down as it does after a key.\n",
    "The outputs may be given together, but never two naming the same file (through\n"
    "links too, or a frame among the PNGs), nor one naming the mesh, DIR or a folder\n"
    "above DIR. A value may be any word, one that begins with '--' too (--gif\n"
    "--x.gif writes the file --x.gif).\n"
    "\n"
    "Each file is written without a name (or, where the file system cannot do that,\n"
    "under a hidden twin beside it, .FILE.kalidrome-XXXXXX) and takes its name only\n"
    "when complete: a PNG as soon as it is written, the digests, the GIF and the\n"
    "video when the run ends. A run that fails leaves no partial file, and an\n"
    "earlier FILE as it was; a replaced FILE keeps its permissions (and owner, where\n"
    "allowed). The twins that a run killed with SIGKILL leaves are removed by the\n"
    "next run writing the same FILE, or PNGs into the same DIR, and no other file.\n"
    "A FILE that is a symbolic link is written through to the file it names;\n"
    "/dev/stdout, /dev/fd/N and /proc/self/fd/N, a device or a pipe are written\n"
    "directly. A named pipe (FIFO) is written once a reader has it open: the\n"
    "recorder waits for one as long as it takes, and a stop signal meanwhile ends\n"
    "the run with 128 + the signal, with the frames kept before it (none, for a\n"
    "pipe among the outputs other than a frame's PNG).\n"
    "\n"
    "Exit status:\n"
    "  0      the N frames ran and every file was written\n"
    "  1      a --dir that cannot be entered; or --video when FFmpeg's libraries (or\n"
    "         the recorder's video module beside it) cannot be loaded, before any\n"
    "         frame or file\n"
    "  2      a bad command line (the reason and the short usage on stderr), before\n"
    "         any frame; a missing kalidrome.vrx also ends with 2, after the demo's\n"
    "         runtime error report on standard output\n"
    "  74     a file could not be written (or DIR created, or this help shown): the\n"
    "         recorder stops at once with a one-line message on stderr, which\n"
    "         names the file and the reason (\"Too many open files\" where the\n"
    "         limit of open files, ulimit -n, is reached)\n"
    "  128+S  the signal S stopped the run early: 129 (SIGHUP), 130 (SIGINT,\n"
    "         Ctrl+C), 143 (SIGTERM), and so for every signal whose default would\n"
    "         end the process, through the demo's normal shut-down: the files of the\n"
    "         frames kept so far are complete; a run stopped before its first kept\n"
    "         frame writes nothing and leaves earlier files as they were\n"
    "  N      \"Runtime error N\" on standard output, the demo's report of a mesh it\n"
    "         cannot read: 2 kalidrome.vrx is missing, 3 its folder is missing, 4\n"
    "         no file handle is free to open it (the limit of open files, ulimit -n,\n"
    "         is reached), 5 access denied, 106 a malformed number, 201 an index\n"
    "         outside 0..41, 205 a real too large\n",
};

// The span points into a constexpr array with static storage, so it stays valid for the whole run.
// Parsing and help both go through it and so cannot list different options.
std::span<const Option<RecordLine>> RecordOptions() {
    return Options;
}

// Reads the line into a RecordLine, then makes the checks that need more than one option or the
// processor's paths. The first check that fails turns the request into a misuse with its reason
// and returns at once, leaving Values at its defaults; they are filled in at the end, when
// everything has passed.
Launch<RecordSettings> ReadRecordLaunch(int argc, char* argv[], const Environment& environment,
                                        const CpuPaths& paths) {
    const Launch<RecordLine> read = ReadLaunch(RecordOptions(), argc, argv, environment);
    Launch<RecordSettings> launch;
    launch.Asked = read.Asked;
    launch.Problem = read.Problem;
    // Leaving before the checks below lets a request for help succeed without --frames, and keeps
    // a problem already found from being replaced by a later one.
    if (launch.Asked != Request::Run) {
        return launch;
    }
    const RecordLine& line = read.Values;
    // This has to come before the comparison with --first, which would otherwise use a frame count
    // that nobody gave and blame the wrong option.
    if (!line.FramesGiven) {
        launch.Asked = Request::Misuse;
        launch.Problem = "option '--frames' is required";
        return launch;
    }
    // Frames is a count and First a number from 0, so the last frame is Frames - 1: with
    // --frames=10, --first=9 keeps one frame and --first=10 would keep none.
    if (line.Options.First >= line.Options.Frames) {
        launch.Asked = Request::Misuse;
        launch.Problem = "--first must be below --frames, or no frame would be kept";
        return launch;
    }
    // A rate the container cannot time exactly would repeat timestamps or be rounded silently.
    const RecorderOptions& o = line.Options;
    // The limit applies only when a video is asked for; PNGs, digests or a GIF alone may use a
    // higher rate. By the limits in the help, --fps=1001 is refused with a .webm name and accepted
    // with an .mp4 one.
    if (!o.VideoPath.empty() && o.FramesPerSecond > FastestVideoRate(o.Video)) {
        launch.Asked = Request::Misuse;
        // Any format other than Mp4 gets the WebM or MKV wording and the remark about
        // milliseconds, so a further format would need wording of its own.
        launch.Problem =
            "--fps " + std::to_string(o.FramesPerSecond) + ": " +
            (o.Video == VideoFormat::Mp4 ? "an MP4" : "a WebM or MKV") + " holds at most " +
            std::to_string(FastestVideoRate(o.Video)) + " frames a second" +
            (o.Video == VideoFormat::Mp4 ? "" : " (its clock counts whole milliseconds)");
        return launch;
    }
    // The choice can carry two kinds of text: a Problem refuses the command line, while a Note is
    // passed on and the run goes ahead.
    const CpuChoice cpu = ChooseCpuPath(line.Cpu, paths);
    if (!cpu.Problem.empty()) {
        launch.Asked = Request::Misuse;
        launch.Problem = cpu.Problem;
        return launch;
    }
    if (!cpu.Note.empty()) {
        launch.Notes.push_back(cpu.Note);
    }
    // The values are given in the order of RecordSettings' members. Directory and CpuPath are both
    // strings, so swapping the last two would still compile.
    launch.Values = {line.Options, line.Directory, cpu.Path};
    return launch;
}

// Unlike ReadRecordLaunch, this may end the program and may change the current folder, which
// belongs to the whole process. It should therefore run before anything else opens a file by a
// relative name.
RecordSettings LaunchRecorder(int argc, char* argv[], const CpuPaths& paths) {
    Launch<RecordSettings> launch = ReadRecordLaunch(argc, argv, ProcessEnvironment(), paths);
    // Nothing below looks at Asked again, so the rest relies on this call coming back only when a
    // run was asked for.
    AnswerRequest(RecordProgram, FormsOf(RecordOptions()), launch.Asked, launch.Problem,
                  launch.Notes);
    RecordSettings& settings = launch.Values;
    // The folder the PC runs in is chosen as the demo's; the outputs keep the names the user gave
    // from the folder started in.
    const MeshFolder folder = ChooseProgramMeshFolder(RecordProgram, settings.Directory);
    // With no folder to enter, the process stays where it was started and relative output names
    // already mean the right files.
    if (!folder.Enter.empty()) {
        char start[PATH_MAX];
        // The starting folder must be read before EnterMeshFolder changes it. getcwd returns null
        // when, for example, the folder has been removed or its path does not fit in the buffer;
        // the program then ends, even if every output name is absolute.
        if (getcwd(start, sizeof start) == nullptr) {
            StopWith(RecordProgram, "cannot tell the current folder", BadSettingStatus);
        }
        RecorderOptions& o = settings.Options;
        // Pointers let each name be rewritten in place. An output option added later must join
        // this list, or with --dir its relative name would be taken from DIR instead of the folder
        // started in.
        for (std::string* name : {&o.PngDirectory, &o.DigestsPath, &o.GifPath, &o.VideoPath}) {
            MakeAbsolute(*name, start);
        }
        if (const std::string problem = EnterMeshFolder(RecordProgram, folder); !problem.empty()) {
            StopWith(RecordProgram, problem, BadSettingStatus);
        }
    }
    // settings is a reference into the local launch, so the return copies the values out before
    // launch is destroyed.
    return settings;
}

} // namespace platform

// Both programs' command lines, read in the GNU way by the one parser, and made into settings with
// the environment: one table of cases, each run on the demo's options, the recorder's, or both.
#include "platform/launch/command_line.h"
#include "platform/launch/watch_settings.h"
#include "platform/recorder/record_launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Request;

// Runs word lists, variables and surroundings through the two launch readers and compares the
// answers with one table. Read builds an argv and an environment lookup and calls the reader of
// the chosen program; AnswerOf then turns either result into the same Answer, with the settings as
// text, so that one loop can check both. A second test goes through the same table looking only
// for unprintable bytes in problems and notes. The last two check the help, usage and version
// texts against the programs' option tables and a fixed list of words.
enum class Program { Demo, Record, Both };

// The code paths the cases see: the system's three names, of which this pretend processor runs
// two, so that a path it lacks can be asked for on any machine.
constexpr std::string_view KnownPaths[] = {"baseline", "sse2", "avx2"};
// Leaving avx2 out gives three outcomes to test: sse2 is taken, avx2 is a known name that falls
// back to baseline with a note, and neon is no known name, so --cpu refuses it.
constexpr std::string_view AvailablePaths[] = {"baseline", "sse2"};
const platform::CpuPaths Paths{KnownPaths, AvailablePaths};

using Variables = std::map<std::string, std::string>;

// What the demo picks its default frontend from: a display gives the window, else a terminal that
// is not dumb gives the terminal, else headless. The table fills these by position, so {false,
// true, false} is a usable terminal without a display. Keep the order of the fields when adding
// one.
struct Surroundings {
    bool Display = false;
    bool Terminal = false;
    // Matters only when the terminal would be used. With a display the default is still the
    // window; without one a dumb terminal is passed over for headless, and asking for the terminal
    // outright is refused.
    bool Dumb = false;
};

// What a program answered: its request, problem and notes, and its settings written out as
// "name=value" words, so that a case can name the settings it expects.
struct Answer {
    Request Asked = Request::Run;
    // Empty unless the launch was refused; a fallback that still runs is reported in Notes
    // instead.
    std::string Problem;
    std::vector<std::string> Notes;
    // Filled only when the request is Run, so a case that expects a refusal, help or the version
    // cannot name settings.
    std::vector<std::string> Settings;
};

// Cases match these words exactly, so a new setting needs a word here before any case can check
// it, and renaming a word means changing each case that uses it.
std::vector<std::string> Described(const platform::WatchSettings& s) {
    // These three arrays are indexed by the enum's number, so they must list the names in the
    // order of the enumerators. An enumerator added without its name here would read past the end.
    constexpr const char* Wheres[] = {"window", "terminal", "headless"};
    constexpr const char* Scales[] = {"nearest", "sharp", "integer"};
    constexpr const char* Ways[] = {"auto", "kitty", "sixel", "sextants", "halves"};
    // "fell" tells a headless run chosen for want of anything better from one that was asked for:
    // no variables and no surroundings give yes, KALIDROME_VIDEO=headless gives no. An unlimited
    // pace is written fps=0. With "display" the number stays at the frontend's default, 70 in a
    // window or 0 headless, and only fps-of-display records the request.
    return {std::string("video=") + Wheres[static_cast<int>(s.Where)],
            std::string("fell=") + (s.FellToHeadless ? "yes" : "no"),
            "fps=" + std::to_string(s.Fps),
            std::string("fps-of-display=") + (s.FpsOfDisplay ? "yes" : "no"),
            std::string("fullscreen=") + (s.Fullscreen ? "yes" : "no"),
            std::string("scale=") + Scales[static_cast<int>(s.Scale)],
            std::string("aspect=") + (s.Aspect == platform::PixelShape::Vga ? "4:3" : "square"),
            std::string("terminal=") + Ways[static_cast<int>(s.Drawing)],
            std::string("verbose=") + (s.Verbose ? "yes" : "no"),
            std::string("screenshot-size=") +
                (s.Screenshots == platform::PixelAspect::Vga ? "320x200" : "1600x1200"),
            "dir=" + s.Directory,
            "cpu=" + s.CpuPath};
}

// The "dir=" and "cpu=" words are spelled as the demo's are, because the cases for both programs
// name those two. "video=" means something else here: the output path, not a frontend.
std::vector<std::string> Described(const platform::RecordSettings& s) {
    // Indexed by the enum's number, as the demo's names are, and used for both the PNG and the GIF
    // size.
    constexpr const char* Aspects[] = {"square", "320x200", "1600x1200"};
    // The kind follows the ending of the --video name, whatever its letter case: v.MP4 gives mp4.
    // When --video is repeated, the kind goes with the last name, so a.mkv then b.webm gives webm.
    constexpr const char* Kinds[] = {"mp4", "webm", "mkv"};
    const platform::RecorderOptions& o = s.Options;
    return {"frames=" + std::to_string(o.Frames),
            "first=" + std::to_string(o.First),
            "fps=" + std::to_string(o.FramesPerSecond),
            "png=" + o.PngDirectory,
            std::string("png-size=") + Aspects[static_cast<int>(o.PngAspect)],
            "digests=" + o.DigestsPath,
            "gif=" + o.GifPath,
            std::string("gif-size=") + Aspects[static_cast<int>(o.GifAspect)],
            "video=" + o.VideoPath,
            std::string("video-kind=") + Kinds[static_cast<int>(o.Video)],
            "video-size=" + std::to_string(o.VideoPictureSize.Width) + "x" +
                std::to_string(o.VideoPictureSize.Height),
            std::string("quiet=") + (o.Quiet ? "yes" : "no"),
            "dir=" + s.Directory,
            "cpu=" + s.CpuPath};
}

// Works for either program: the type of launch.Values picks the matching Described overload, so a
// third program would need only an overload of its own.
template <typename Settings> Answer AnswerOf(const platform::Launch<Settings>& launch) {
    Answer answer{launch.Asked, launch.Problem, launch.Notes, {}};
    // After help, the version or a refusal there is no run for the settings to describe, so the
    // list stays empty.
    if (launch.Asked == Request::Run) {
        answer.Settings = Described(launch.Values);
    }
    return answer;
}

// Takes the words by value because it adds the program's name and hands out writable pointers into
// them; the caller's case stays as it was.
Answer Read(Program program, std::vector<std::string> words, const Variables& variables,
            const Surroundings& around) {
    // The name is argv[0], where a real program finds it. It has to go in before any pointer is
    // taken: inserting at the front moves the strings, and pointers to their characters could be
    // left dangling.
    words.insert(words.begin(), program == Program::Demo ? "kalidrome" : "kalidrome-record");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // C and C++ promise a null pointer at argv[argc], and a parser may rely on it. It is not
    // counted: for the single word --help, argc is 2 and argv holds three pointers.
    argv.push_back(nullptr);
    const auto argc = static_cast<int>(words.size());
    // Answers as getenv does: null for a variable that is not set, but a pointer to an empty
    // string for one set to nothing. The table has cases of both, and expects them to act alike.
    // The pointers lead into the caller's map, which must outlive the call and not change during
    // it.
    const platform::Environment environment = [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
    if (program == Program::Demo) {
        // Only the demo is given the surroundings; the recorder's reader has no such parameter, so
        // Around has no effect on its cases.
        const platform::Surroundings surroundings{around.Display, around.Terminal, around.Dumb};
        return AnswerOf(
            platform::ReadDemoLaunch(argc, argv.data(), environment, surroundings, Paths));
    }
    return AnswerOf(platform::ReadRecordLaunch(argc, argv.data(), environment, Paths));
}

// One row of the table, filled by position. The fields with defaults may be left off the end, but
// to reach a later one those before it must be written: "" for no problem, {} for no settings or
// variables.
struct Case {
    Program For;
    std::vector<std::string> Words;
    Request Asked;
    // Compared whole, not searched for a part, so a change of wording in a message has to be made
    // here too.
    std::string Problem = "";
    // Settings the answer must have, as Described writes them.
    std::vector<std::string> Settings = {};
    // Variables not listed here look unset, so the real environment cannot sway a case. In the
    // demo's cases a bad value gives BadSetting, except in KALIDROME_CPU, which leads to a note
    // and baseline. With a good option for the same setting, a bad value goes unmentioned.
    Variables Environment = {};
    Surroundings Around = {};
    // Compared whole as well: a case that lists no notes demands that there be none.
    std::vector<std::string> Notes = {};
};

// Shared by the messages for --fps and KALIDROME_FPS in the demo. The recorder words its own rule,
// since it takes neither "unlimited" nor "display" and allows up to 4294967295.
const std::string FpsRule =
    "a whole number of frames a second from 1 to 1000000, unlimited or display";
// Expected as BadSetting even when the terminal was asked for by option: the word itself is valid,
// and it is the surroundings that cannot serve it.
const std::string DumbProblem =
    "the terminal frontend needs a terminal that can show it, and TERM is unset or dumb here; "
    "set TERM, or choose --video window or headless";
constexpr Request Run = Request::Run;
// Words are taken from left to right, and the first that settles the matter wins: "--version
// --help" gives the version, and "--colour --help" is a misuse, as the unknown option comes first.
constexpr Request Help = Request::Help;
constexpr Request Version = Request::Version;
// An unknown option or a stray word is refused whatever follows it, but a bad value counts only if
// it is the last for its option: --cpu=neon then --cpu=sse2 runs, the other way round is refused.
constexpr Request Misuse = Request::Misuse;
// The same bad word gets a different request depending on its source: --scale=big is a Misuse,
// KALIDROME_SCALE=bicubic a BadSetting, and the message names the option or the variable to match.
constexpr Request BadSetting = Request::BadSetting;
constexpr Program Demo = Program::Demo;
constexpr Program Record = Program::Record;
// Marks a case that is run twice; neither Read nor the readers are ever asked for it as a program.
constexpr Program Both = Program::Both;

// The cases. A case for both programs runs on the recorder after its one required option,
// "--frames=1", and must get the same answer from each.
const Case Cases[] = {
    // The rules every program follows, in the same words.
    {Both, {"--help"}, Help},
    {Both, {"-h"}, Help},
    {Both, {"--fps=5", "--help"}, Help},
    {Both, {"--he"}, Help},
    {Both, {"--version"}, Version},
    {Both, {"-V"}, Version},
    {Both, {"--dir=x", "--version", "--help"}, Version},
    {Both, {"--colour"}, Misuse, "option '--colour' is not known"},
    {Both, {"--colour=red"}, Misuse, "option '--colour' is not known"},
    {Both, {"-x"}, Misuse, "option '-x' is not known"},
    {Both, {"--\x1b[2J"}, Misuse, "option '--\\x1b[2J' is not known"},
    {Both, {"--colour", "--help"}, Misuse, "option '--colour' is not known"},
    {Both, {"--fps"}, Misuse, "option '--fps' needs a value"},
    {Both, {"--cpu=sse2", "--dir"}, Misuse, "option '--dir' needs a value"},
    {Both, {"--help=me"}, Misuse, "option '--help' takes no value"},
    {Both, {"--version=2"}, Misuse, "option '--version' takes no value"},
    {Both, {"kalidrome.vrx"}, Misuse, "unexpected word 'kalidrome.vrx'"},
    {Both, {"--cpu=sse2", "now", "--dir=x"}, Misuse, "unexpected word 'now'"},
    {Both, {"--", "--help"}, Misuse, "unexpected word '--help'"},
    {Both, {"a\x07\n"}, Misuse, "unexpected word 'a\\x07\\x0a'"},
    // A value is any word after its option, one like an option too; the last of a repeat stands.
    {Both, {"--dir", "--cpu=avx2"}, Run, "", {"dir=--cpu=avx2", "cpu="}},
    {Both, {"--dir=--x", "--dir", "-V"}, Run, "", {"dir=-V"}},
    {Both, {"--dir=", "--dir=mesh"}, Run, "", {"dir=mesh"}},
    {Both, {"--dir="}, Misuse, "--dir must name a folder, not ''"},
    {Both, {"--dir=mesh", "--dir="}, Misuse, "--dir must name a folder, not ''"},
    {Both, {"--", "--"}, Misuse, "unexpected word '--'"},
    {Both, {"--"}, Run, "", {"dir=", "cpu="}},
    // The code path: an option that beats its variable, quoted as every value is.
    {Both, {}, Run, "", {"cpu="}},
    {Both, {"--cpu=baseline"}, Run, "", {"cpu=baseline"}},
    {Both, {"--cpu", "sse2"}, Run, "", {"cpu=sse2"}},
    {Both, {"--cpu=sse2", "--cpu=baseline"}, Run, "", {"cpu=baseline"}},
    {Both, {"--cpu=neon", "--cpu=sse2"}, Run, "", {"cpu=sse2"}},
    {Both,
     {"--cpu=baseline", "--cpu=neon"},
     Misuse,
     "--cpu must be baseline, sse2 or avx2, not 'neon'"},
    {Both,
     {"--cpu=x\x1b]0;pwned\x07"},
     Misuse,
     "--cpu must be baseline, sse2 or avx2, not 'x\\x1b]0;pwned\\x07'"},
    {Both,
     {"--cpu=avx2"},
     Run,
     "",
     {"cpu=baseline"},
     {},
     {},
     {"--cpu 'avx2': this processor lacks it; taking baseline"}},
    {Both, {}, Run, "", {"cpu=sse2"}, {{"KALIDROME_CPU", "sse2"}}},
    {Both, {}, Run, "", {"cpu="}, {{"KALIDROME_CPU", ""}}},
    {Both, {"--cpu=baseline"}, Run, "", {"cpu=baseline"}, {{"KALIDROME_CPU", "sse2"}}},
    {Both, {"--cpu=baseline"}, Run, "", {"cpu=baseline"}, {{"KALIDROME_CPU", "bogus"}}},
    {Both,
     {},
     Run,
     "",
     {"cpu=baseline"},
     {{"KALIDROME_CPU", "avx2"}},
     {},
     {"KALIDROME_CPU 'avx2': this processor lacks it; taking baseline"}},
    {Both,
     {},
     Run,
     "",
     {"cpu=baseline"},
     {{"KALIDROME_CPU", "x\x1b]0;pwned\x07"}},
     {},
     {"KALIDROME_CPU must be baseline, sse2 or avx2, not 'x\\x1b]0;pwned\\x07'; taking "
      "baseline"}},

    // The demo's options.
    {Demo,
     {"--video=terminal", "--fps", "25", "--scale", "sharp", "--aspect=square", "--screenshot-size",
      "1600x1200", "--dir", "/tmp/x", "--fullscreen", "--fps=30"},
     Run,
     "",
     {"video=terminal", "fps=30", "scale=sharp", "aspect=square", "screenshot-size=1600x1200",
      "dir=/tmp/x", "fullscreen=yes"},
     {},
     {false, true, false}},
    {Demo,
     {},
     Run,
     "",
     {"video=headless", "fell=yes", "fps=0", "fullscreen=no", "scale=nearest", "aspect=4:3",
      "terminal=auto", "verbose=no", "screenshot-size=320x200", "dir=", "cpu="}},
    // How the terminal draws, and saying so.
    {Demo, {"--terminal=sextants", "--verbose"}, Run, "", {"terminal=sextants", "verbose=yes"}},
    {Demo, {}, Run, "", {"terminal=halves"}, {{"KALIDROME_TERMINAL", "halves"}}},
    {Demo,
     {"--terminal", "auto"},
     Run,
     "",
     {"terminal=auto"},
     {{"KALIDROME_TERMINAL", "sextants"}}},
    {Demo, {"--terminal=kitty"}, Run, "", {"terminal=kitty"}},
    {Demo, {"--terminal=sixel"}, Run, "", {"terminal=sixel"}},
    {Demo,
     {"--terminal=sixels"},
     Misuse,
     "--terminal must be auto, kitty, sixel, sextants or halves, not 'sixels'"},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_TERMINAL must be auto, kitty, sixel, sextants or halves, not 'quarters'",
     {},
     {{"KALIDROME_TERMINAL", "quarters"}}},
    {Demo, {"--dir", "--video", "--video=headless"}, Run, "", {"dir=--video", "video=headless"}},
    {Demo, {"--fullscreen=yes"}, Misuse, "option '--fullscreen' takes no value"},
    {Demo, {"--video=window", "--dir"}, Misuse, "option '--dir' needs a value"},
    {Demo, {"--fps=5", "now", "--video=window"}, Misuse, "unexpected word 'now'"},
    {Demo, {"--vid=window", "--sca=sharp"}, Run, "", {"video=window", "scale=sharp"}},
    // The default frontend follows the display, then the terminal; a dumb terminal (TERM unset or
    // dumb) cannot show the picture, so it is no default. An empty variable counts as unset.
    {Demo, {}, Run, "", {"video=window", "fell=no"}, {}, {true, true, false}},
    {Demo, {}, Run, "", {"video=window", "fell=no"}, {}, {true, false, false}},
    {Demo, {}, Run, "", {"video=terminal", "fell=no"}, {}, {false, true, false}},
    {Demo, {}, Run, "", {"video=headless", "fell=yes"}, {}, {false, false, false}},
    {Demo, {}, Run, "", {"video=headless", "fell=yes"}, {}, {false, true, true}},
    {Demo, {}, Run, "", {"video=window", "fell=no"}, {}, {true, true, true}},
    {Demo, {}, Run, "", {"video=terminal"}, {{"KALIDROME_VIDEO", ""}}, {false, true, false}},
    {Demo, {}, Run, "", {"video=headless", "fell=no"}, {{"KALIDROME_VIDEO", "headless"}}},
    {Demo,
     {},
     Run,
     "",
     {"video=headless", "fell=no"},
     {{"KALIDROME_VIDEO", "headless"}},
     {true, true, false}},
    // Watching frontends run at the VGA's 70 Hz unless asked otherwise; headless keeps the
    // design's flat-out pace; an option beats its variable.
    {Demo, {}, Run, "", {"fps=70"}, {{"KALIDROME_VIDEO", "window"}}},
    {Demo, {}, Run, "", {"fps=70"}, {{"KALIDROME_VIDEO", "terminal"}}, {false, true, false}},
    {Demo, {}, Run, "", {"fps=0"}, {{"KALIDROME_VIDEO", "headless"}}},
    {Demo, {}, Run, "", {"fps=0"}, {{"KALIDROME_VIDEO", "window"}, {"KALIDROME_FPS", "unlimited"}}},
    {Demo,
     {},
     Run,
     "",
     {"fps=1000000"},
     {{"KALIDROME_VIDEO", "terminal"}, {"KALIDROME_FPS", "1000000"}},
     {false, true, false}},
    {Demo, {}, Run, "", {"fps=25"}, {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", "25"}}},
    {Demo,
     {"--fps=unlimited"},
     Run,
     "",
     {"fps=0"},
     {{"KALIDROME_VIDEO", "window"}, {"KALIDROME_FPS", "25"}}},
    {Demo,
     {"--fps", "1"},
     Run,
     "",
     {"fps=1"},
     {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", "unlimited"}}},
    {Demo, {"--video=headless"}, Run, "", {"fps=0"}, {{"KALIDROME_VIDEO", "window"}}},
    {Demo, {"--video=window"}, Run, "", {"fps=70"}, {{"KALIDROME_VIDEO", "headless"}}},
    {Demo, {}, Run, "", {"fps=70"}, {{"KALIDROME_VIDEO", "window"}, {"KALIDROME_FPS", ""}}},
    // display: in a window, the display's own pace; the frontends without a display keep their
    // default pace; the last of a repeated option stands, and an option beats its variable.
    {Demo,
     {"--fps=display"},
     Run,
     "",
     {"fps=70", "fps-of-display=yes"},
     {{"KALIDROME_VIDEO", "window"}}},
    {Demo,
     {},
     Run,
     "",
     {"fps=70", "fps-of-display=yes"},
     {{"KALIDROME_VIDEO", "terminal"}, {"KALIDROME_FPS", "display"}},
     {false, true, false}},
    {Demo, {"--video=headless", "--fps", "display"}, Run, "", {"fps=0", "fps-of-display=yes"}},
    {Demo,
     {"--fps=display", "--fps=30"},
     Run,
     "",
     {"fps=30", "fps-of-display=no"},
     {{"KALIDROME_VIDEO", "window"}}},
    {Demo,
     {"--fps=30", "--fps=display"},
     Run,
     "",
     {"fps=70", "fps-of-display=yes"},
     {{"KALIDROME_VIDEO", "window"}}},
    {Demo,
     {"--fps=25"},
     Run,
     "",
     {"fps=25", "fps-of-display=no"},
     {{"KALIDROME_VIDEO", "window"}, {"KALIDROME_FPS", "display"}}},
    {Demo, {}, Run, "", {"fps=70", "fps-of-display=no"}, {{"KALIDROME_VIDEO", "window"}}},
    // The picture's settings, from options or variables.
    {Demo,
     {},
     Run,
     "",
     {"scale=integer", "aspect=square"},
     {{"KALIDROME_SCALE", "integer"}, {"KALIDROME_ASPECT", "square"}}},
    {Demo,
     {"--scale=sharp", "--aspect=4:3", "--screenshot-size=1600x1200", "--fullscreen", "--dir=mesh"},
     Run,
     "",
     {"scale=sharp", "aspect=4:3", "screenshot-size=1600x1200", "fullscreen=yes", "dir=mesh"},
     {{"KALIDROME_SCALE", "integer"}, {"KALIDROME_ASPECT", "square"}}},
    // A good option hides a bad variable of the same setting: it is never consulted.
    {Demo,
     {"--video=headless", "--fps=9", "--scale=integer", "--aspect=square"},
     Run,
     "",
     {"fps=9"},
     {{"KALIDROME_VIDEO", "hologram"},
      {"KALIDROME_FPS", "fast"},
      {"KALIDROME_SCALE", "bicubic"},
      {"KALIDROME_ASPECT", "16:9"}}},
    // A bad value is refused in the terms it was given: an option's is a misuse (status 2), a
    // variable's a setting the PC cannot start with (status 1).
    {Demo,
     {},
     BadSetting,
     "KALIDROME_VIDEO must be window, terminal or headless, not 'hologram'",
     {},
     {{"KALIDROME_VIDEO", "hologram"}}},
    {Demo, {"--video=tv"}, Misuse, "--video must be window, terminal or headless, not 'tv'"},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_FPS must be " + FpsRule + ", not '12x'",
     {},
     {{"KALIDROME_FPS", "12x"}}},
    {Demo, {"--fps=0"}, Misuse, "--fps must be " + FpsRule + ", not '0'"},
    {Demo, {"--fps=-5"}, Misuse, "--fps must be " + FpsRule + ", not '-5'"},
    {Demo, {"--fps=1000001"}, Misuse, "--fps must be " + FpsRule + ", not '1000001'"},
    {Demo, {"--fps=007"}, Misuse, "--fps must be " + FpsRule + ", not '007'"},
    {Demo, {"--fps="}, Misuse, "--fps must be " + FpsRule + ", not ''"},
    {Demo, {"--fps=Unlimited"}, Misuse, "--fps must be " + FpsRule + ", not 'Unlimited'"},
    {Demo, {"--fps=Display"}, Misuse, "--fps must be " + FpsRule + ", not 'Display'"},
    {Demo, {"--fps=5", "--fps=fast"}, Misuse, "--fps must be " + FpsRule + ", not 'fast'"},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_SCALE must be nearest, sharp or integer, not 'bicubic'",
     {},
     {{"KALIDROME_SCALE", "bicubic"}}},
    {Demo, {"--scale=big"}, Misuse, "--scale must be nearest, sharp or integer, not 'big'"},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_ASPECT must be 4:3 or square, not '16:9'",
     {},
     {{"KALIDROME_ASPECT", "16:9"}}},
    {Demo, {"--aspect=5:6"}, Misuse, "--aspect must be 4:3 or square, not '5:6'"},
    {Demo,
     {"--screenshot-size=640x400"},
     Misuse,
     "--screenshot-size must be 320x200 or 1600x1200, not '640x400'"},
    // Whatever a value holds reaches the user's terminal only as printable text.
    {Demo,
     {},
     BadSetting,
     "KALIDROME_VIDEO must be window, terminal or headless, not '\\x1b]0;pwned\\x07'",
     {},
     {{"KALIDROME_VIDEO", "\x1b]0;pwned\x07"}}},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_VIDEO must be window, terminal or headless, not 'a\\x0ab\\x0dc\\x7f\\'q\\\\'",
     {},
     {{"KALIDROME_VIDEO", "a\nb\rc\x7f'q\\"}}},
    {Demo,
     {},
     BadSetting,
     "KALIDROME_FPS must be " + FpsRule + ", not '1\\x1b[2J'",
     {},
     {{"KALIDROME_FPS", "1\x1b[2J"}}},
    {Demo, {"--fps=\xc3\xa9"}, Misuse, "--fps must be " + FpsRule + ", not '\\xc3\\xa9'"},
    {Demo, {}, BadSetting, DumbProblem, {}, {{"KALIDROME_VIDEO", "terminal"}}, {false, true, true}},
    {Demo, {"--video=terminal"}, BadSetting, DumbProblem, {}, {}, {false, true, true}},

    // The recorder's options.
    {Record,
     {"--frames",    "9",
      "--first=2",   "--png",
      "out",         "--png-size=1600x1200",
      "--digests",   "d.txt",
      "--gif=a.gif", "--gif-size",
      "1600x1200",   "--video",
      "v.MP4",       "--video-size",
      "1280x1000",   "--fps",
      "50",          "--quiet",
      "--dir",       "mesh",
      "--cpu",       "baseline"},
     Run,
     "",
     {"frames=9", "first=2", "png=out", "png-size=1600x1200", "digests=d.txt", "gif=a.gif",
      "gif-size=1600x1200", "video=v.MP4", "video-kind=mp4", "video-size=1280x1000", "fps=50",
      "quiet=yes", "dir=mesh", "cpu=baseline"}},
    {Record,
     {"--frames=1"},
     Run,
     "",
     {"frames=1", "first=0", "fps=70", "png=", "png-size=320x200", "digests=", "gif=",
      "gif-size=320x200", "video=", "video-size=1600x1200", "quiet=no", "dir=", "cpu="}},
    {Record, {"--frames", "3", "--frames", "4"}, Run, "", {"frames=4"}},
    {Record, {"--frames=3", "--gif", "a.gif", "--gif", "b.gif"}, Run, "", {"gif=b.gif"}},
    {Record, {"--frames=3", "--gif", "--digests"}, Run, "", {"gif=--digests", "digests="}},
    {Record, {"--frames=3", "--png", "--frames=4"}, Run, "", {"png=--frames=4", "frames=3"}},
    {Record, {"--frames=3", "--video", "--run.mp4"}, Run, "", {"video=--run.mp4"}},
    {Record,
     {"--frames=3", "--video=a.mkv", "--video=b.webm"},
     Run,
     "",
     {"video=b.webm", "video-kind=webm"}},
    {Record, {"--fr=3", "--qu"}, Run, "", {"frames=3", "quiet=yes"}},
    {Record, {"--frames", "18446744073709551615"}, Run, "", {"frames=18446744073709551615"}},
    {Record, {"--frames=3", "--fps", "4294967295"}, Run, "", {"fps=4294967295"}},
    {Record, {}, Misuse, "option '--frames' is required"},
    {Record, {"--quiet", "--png=out"}, Misuse, "option '--frames' is required"},
    {Record, {"--frames"}, Misuse, "option '--frames' needs a value"},
    {Record,
     {"--frames", "0"},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not '0'"},
    {Record,
     {"--frames", "-1"},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not '-1'"},
    {Record,
     {"--frames", "+3"},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not '+3'"},
    {Record,
     {"--frames", "3x"},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not '3x'"},
    {Record,
     {"--frames", ""},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not ''"},
    {Record,
     {"--frames", "18446744073709551616"},
     Misuse,
     "--frames must be a whole number from 1 to 18446744073709551615, not "
     "'18446744073709551616'"},
    {Record,
     {"--frames", "3", "--first", "3"},
     Misuse,
     "--first must be below --frames, or no frame would be kept"},
    {Record,
     {"--frames", "3", "--first", "x"},
     Misuse,
     "--first must be a whole number from 0 to 18446744073709551615, not 'x'"},
    {Record,
     {"--frames", "3", "--fps", "0"},
     Misuse,
     "--fps must be a whole number from 1 to 4294967295, not '0'"},
    {Record,
     {"--frames", "3", "--fps", "4294967296"},
     Misuse,
     "--fps must be a whole number from 1 to 4294967295, not '4294967296'"},
    {Record, {"--frames", "3", "--png"}, Misuse, "option '--png' needs a value"},
    {Record, {"--frames", "3", "--png", ""}, Misuse, "--png must name a folder, not ''"},
    {Record, {"--frames", "3", "--digests="}, Misuse, "--digests must name a file, not ''"},
    {Record, {"--frames", "3", "--gif="}, Misuse, "--gif must name a file, not ''"},
    {Record,
     {"--frames", "3", "--video=run.avi"},
     Misuse,
     "--video must be a name ending in .mp4, .webm or .mkv, not 'run.avi'"},
    {Record,
     {"--frames", "3", "--video="},
     Misuse,
     "--video must be a name ending in .mp4, .webm or .mkv, not ''"},
    {Record,
     {"--frames", "3", "--png-size", "640x400"},
     Misuse,
     "--png-size must be 320x200 or 1600x1200, not '640x400'"},
    {Record,
     {"--frames", "3", "--gif-size", "1600X1200"},
     Misuse,
     "--gif-size must be 320x200 or 1600x1200, not '1600X1200'"},
    {Record, {"--frames", "3", "--bogus"}, Misuse, "option '--bogus' is not known"},
    {Record, {"--frames", "3", "frames"}, Misuse, "unexpected word 'frames'"},
    {Record, {"--frames", "3", "--", "frames"}, Misuse, "unexpected word 'frames'"},
    {Record, {"--", "--frames", "3"}, Misuse, "unexpected word '--frames'"},
    {Record, {"--frames", "3", "--quiet=yes"}, Misuse, "option '--quiet' takes no value"},
    {Record, {"--frames=3", "--gif=\x1b[31m.gif"}, Run, "", {"gif=\x1b[31m.gif"}},
    {Record,
     {"--frames=3", "--fps", "1001", "--video", "a.mkv"},
     Misuse,
     "--fps 1001: a WebM or MKV holds at most 1000 frames a second (its clock counts whole "
     "milliseconds)"},
    {Record,
     {"--frames=3", "--fps=2147483648", "--video=a.mp4"},
     Misuse,
     "--fps 2147483648: an MP4 holds at most 2147483647 frames a second"},
    {Record, {"--frames=3", "--fps=1000", "--video=a.webm"}, Run, "", {"fps=1000"}},
    {Record, {"--frames=3", "--fps=2147483648", "--gif=a.gif"}, Run, "", {"fps=2147483648"}},
};

// The quotes make an empty word or one with spaces visible in a failure message: --png with an
// empty value shows as '--png' ''. It serves for lists of settings as well as command lines.
std::string Shown(const std::vector<std::string>& words) {
    std::string shown;
    for (const std::string& word : words) {
        shown += "'" + word + "' ";
    }
    return shown;
}

TEST(CommandLine, BothProgramsAnswerEveryCaseOfTheTable) {
    for (const Case& c : Cases) {
        std::vector<Program> programs = {c.For};
        if (c.For == Both) {
            // A shared case becomes two runs, each under its own trace, so a failure tells which
            // program gave the wrong answer.
            programs = {Demo, Record};
        }
        for (const Program program : programs) {
            std::vector<std::string> words = c.Words;
            if (c.For == Both && program == Record) {
                // At the front, not the end, because many cases depend on how they finish. Added
                // after a last "--dir" it would become the missing value, and after "--" it would
                // be an unexpected word.
                words.insert(words.begin(), "--frames=1");
            }
            SCOPED_TRACE((program == Demo ? "kalidrome " : "kalidrome-record ") + Shown(words));
            const Answer answer = Read(program, words, c.Environment, c.Around);
            // EXPECT lets the remaining cases run after a failure. The problem is printed too,
            // since it usually explains a wrong request.
            EXPECT_EQ(answer.Asked, c.Asked) << answer.Problem;
            EXPECT_EQ(answer.Problem, c.Problem);
            EXPECT_EQ(answer.Notes, c.Notes);
            // Only the settings a case names are checked, so a wrong value elsewhere passes unless
            // some case names it. The match is on the whole word: "cpu=" is found only when no
            // path was chosen, not in "cpu=sse2".
            for (const std::string& setting : c.Settings) {
                EXPECT_NE(std::find(answer.Settings.begin(), answer.Settings.end(), setting),
                          answer.Settings.end())
                    << "no " << setting << " in " << Shown(answer.Settings);
            }
        }
    }
}

// Every problem and note is one line of printable text, whatever the words and variables held.
TEST(CommandLine, NoProblemOrNoteCarriesAControlByte) {
    for (const Case& c : Cases) {
        for (const Program program : {Demo, Record}) {
            // Each case runs only on programs it is meant for, as in the test above.
            if (c.For != Both && c.For != program) {
                continue;
            }
            // The words go in as they stand, without --frames=1, so the recorder may refuse a
            // shared case for another reason than the table gives. That does no harm here, where
            // only the bytes of the answer count.
            const Answer answer = Read(program, c.Words, c.Environment, c.Around);
            std::vector<std::string> lines = answer.Notes;
            // On a run the problem is empty and adds nothing to check, so no case needs leaving
            // out.
            lines.push_back(answer.Problem);
            for (const std::string& line : lines) {
                for (const char byte : line) {
                    // Both bounds are needed because char may be signed or not: the byte 0xC3 is
                    // -61 or 195, and fails the first or the second. A newline, 0x0A, fails too,
                    // which is what keeps each message to one line.
                    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << Shown(c.Words) << ": " << line;
                }
            }
        }
    }
}

struct Text {
    // Points at the program's own constant text and does not own it.
    const platform::ProgramText* Program;
    std::vector<platform::OptionForm> Options;
};

std::vector<Text> BothTexts() {
    // FormsOf brings both option tables to the same element type, which lets one loop check two
    // programs whose settings differ.
    return {{&platform::DemoProgram, platform::FormsOf(platform::DemoOptions())},
            {&platform::RecordProgram, platform::FormsOf(platform::RecordOptions())}};
}

// One layout: the "Usage:" line that the manual page's synopsis is made from, every option of the
// table with its value, -h and -V, the variables, no line wider than 80 columns.
TEST(CommandLine, EachHelpNamesEveryOptionInOneLayout) {
    for (const Text& text : BothTexts()) {
        const std::string name(text.Program->Name);
        SCOPED_TRACE(name);
        const std::string help = platform::HelpText(*text.Program, text.Options);
        // rfind with position 0 can match only at the very start, so this asks whether the help
        // begins with the usage line, without searching the rest.
        EXPECT_EQ(help.rfind(
                      "Usage: " + name + std::string(" ").append(text.Program->Synopsis) + "\n", 0),
                  0u);
        for (const platform::OptionForm& option : text.Options) {
            // Six spaces are the width of "  -h, ", so the long names line up with --help whether
            // or not a short letter stands before them.
            std::string names = std::string("      --").append(option.Long);
            // An empty Value means the option takes none, so nothing may follow its name.
            if (!option.Value.empty()) {
                names += std::string("=").append(option.Value);
            }
            // Its explanation beside it, or from the next line when the names leave no room.
            const size_t at = help.find("\n" + names);
            // The newline in the search ties the match to the start of a line, so a mention inside
            // another option's explanation does not count. ASSERT, because the position is used as
            // an index next.
            ASSERT_NE(at, std::string::npos) << names;
            // The match starts at the newline, so the names begin at at + 1 and end names.size()
            // later. For "      --quiet", 13 characters, this is at + 14. Without the check, a
            // name that is merely the beginning of a longer one would pass.
            const char after = help[at + 1 + names.size()];
            EXPECT_TRUE(after == ' ' || after == '\n') << names;
            if (!option.Variable.empty()) {
                // Two spaces before and one after pin the variable to its own entry in the list,
                // so neither a mention in running text nor a longer name will do.
                EXPECT_NE(help.find(std::string("\n  ").append(option.Variable) + " "),
                          std::string::npos)
                    << option.Variable;
            }
        }
        // Matched with its exact spacing, and so is the version's line below: both programs must
        // give these two the same column and the same words.
        EXPECT_NE(help.find("\n  -h, --help              show this help and exit\n"),
                  std::string::npos);
        EXPECT_NE(help.find("\n  -V, --version           show the version and exit\n"),
                  std::string::npos);
        EXPECT_NE(help.find("\nExit status:\n"), std::string::npos);
        std::istringstream lines(help);
        // getline drops the newline, so the limit of 80 is on the text alone. It counts bytes,
        // which equal columns as long as the help is plain ASCII.
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
        }
        EXPECT_EQ(help.back(), '\n');

        // Built from the same synopsis as the first line of the help, so the two cannot come to
        // differ.
        EXPECT_EQ(platform::UsageText(*text.Program),
                  "Usage: " + name + std::string(" ").append(text.Program->Synopsis) + "\nTry '" +
                      name + " --help' for more information.\n");
        const std::string version = platform::VersionText(*text.Program);
        EXPECT_EQ(version.rfind(name + " ", 0), 0u);
        // find gives the first newline, so finding it at the last position means the version is
        // exactly one finished line.
        EXPECT_EQ(version.find('\n'), version.size() - 1);
    }
}

TEST(CommandLine, TheDemosHelpKeepsItsOwnOptionsAndVariables) {
    const std::string help =
        platform::HelpText(platform::DemoProgram, platform::FormsOf(platform::DemoOptions()));
    EXPECT_EQ(help.rfind("Usage: kalidrome [OPTION]...\n", 0), 0u);
    // Written out by hand, unlike the test above, which takes its expectations from the option
    // table: an option dropped from that table would go unnoticed there but fails here. The names
    // ending in "=" must be shown with a value. COLORTERM is not one of the program's own
    // variables, yet the help must mention it.
    for (const char* word :
         {"--video=", "--fps=", "--fullscreen", "--scale=", "--aspect=", "--terminal=", "--verbose",
          "--screenshot-size=", "--dir=", "--cpu=", "--help", "--version", "KALIDROME_VIDEO",
          "KALIDROME_FPS", "KALIDROME_SCALE", "KALIDROME_ASPECT", "KALIDROME_TERMINAL",
          "KALIDROME_CPU", "COLORTERM"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

} // namespace

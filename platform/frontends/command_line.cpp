// Reading the stand-in PC's options with getopt_long.
#include "platform/frontends/command_line.h"

#include <string_view>

#include <getopt.h>

namespace platform {

namespace {

// getopt_long's answer for each long option that has no short form.
enum LongOnly : int {
    // Starts above every value a char can hold, so no long-only answer can equal 'h', 'V' or the
    // '?' and ':' that getopt_long returns for errors.
    VideoOption = 256,
    FpsOption,
    FullscreenOption,
    ScaleOption,
    AspectOption,
    ScreenshotSizeOption,
    DirectoryOption,
};

// Each flag pointer is null, so getopt_long returns the last field as its answer instead of
// storing it somewhere. The all-zero entry ends the table; without it the search would run past
// the array. A new option needs an entry here, a case in ParseCommandLine and a place in HelpText.
constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"video", required_argument, nullptr, VideoOption},
    {"fps", required_argument, nullptr, FpsOption},
    {"fullscreen", no_argument, nullptr, FullscreenOption},
    {"scale", required_argument, nullptr, ScaleOption},
    {"aspect", required_argument, nullptr, AspectOption},
    {"screenshot-size", required_argument, nullptr, ScreenshotSizeOption},
    {"dir", required_argument, nullptr, DirectoryOption},
    {nullptr, 0, nullptr, 0},
};

// The leading '+' stops at the first word that is not an option instead of reordering past it,
// so a stray word is reported where it stands; the ':' makes a missing value its own answer.
constexpr char ShortOptions[] = "+:hV";

// The option getopt_long was looking at when it answered '?' or ':', as the user wrote it: a long
// option without its value, or a short one.
std::string OffendingOption(const char* word) {
    // The word picks the form. For a long option it supplies the name, while for a short one only
    // optopt is used, so -x is reported as "-x".
    const std::string text = word;
    if (text.starts_with("--")) {
        // Cuts a value off the name: "--help=3" becomes "--help". Without an '=' find gives npos,
        // and substr then keeps the whole word.
        return text.substr(0, text.find('='));
    }
    return std::string("-") + static_cast<char>(optopt);
}

} // namespace

// The header's extern declaration gives this const array external linkage; otherwise it would be
// private to this file. The option names and short forms repeat LongOptions and have to change
// with it.
const char HelpText[] =
    "Usage: kalidrome [OPTION]...\n"
    "Spin the Kalidrome mesh on a stand-in VGA PC: in a window, in a terminal, or headless.\n"
    "\n"
    "The demo reads kalidrome.vrx from the folder it runs in and turns it until a key is\n"
    "pressed. The options set up the PC around it, never the demo itself.\n"
    "\n"
    "Options:\n"
    "      --video=WHERE       window, terminal or headless. Default: window with a display,\n"
    "                          else terminal on a terminal, else headless (said on stderr)\n"
    "      --fps=N|unlimited   a PC that manages at most N frames a second (1 to 1000000), or\n"
    "                          as fast as this machine allows. Default: 70 in a window or a\n"
    "                          terminal, the VGA's refresh; unlimited headless\n"
    "      --fullscreen        start the window fullscreen (Alt+Enter switches back)\n"
    "      --scale=HOW         how the window scales the picture: nearest (default), sharp\n"
    "                          (whole multiples, then smoothed to fit) or integer (whole\n"
    "                          multiples only, black around them)\n"
    "      --aspect=SHAPE      the picture's shape in the window and the terminal: 4:3, the\n"
    "                          VGA monitor's (default), or square pixels (8:5)\n"
    "      --screenshot-size=SIZE\n"
    "                          320x200 (default, marked for a 5:6 pixel aspect) or 1600x1200\n"
    "                          (each pixel 5 wide and 6 tall)\n"
    "      --dir=DIR           run in DIR, where kalidrome.vrx is found (default: the current\n"
    "                          folder); screenshots still go to the folder started in\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "Each option overrides its environment variable: KALIDROME_VIDEO, KALIDROME_FPS,\n"
    "KALIDROME_SCALE, KALIDROME_ASPECT. In a terminal, COLORTERM=truecolor (or 24bit) asks for\n"
    "24-bit colour instead of the 256-colour palette.\n"
    "\n"
    "Keys: any key that gives a character or a code ends the run, Shift, Ctrl and Alt alone do\n"
    "not. In the window, Alt+Enter switches fullscreen and Print Screen saves\n"
    "kalidrome-0001.png, -0002, ... Headless, standard input is the keyboard: the run ends when\n"
    "a byte can be read from it, or at its end.\n"
    "\n"
    "Exit status:\n"
    "  0    a key ended the run (also closing the window, SIGINT, SIGTERM or SIGHUP)\n"
    "  1    a bad environment variable, a --dir that cannot be entered, or no window\n"
    "  2    a bad command line\n"
    "  74   the help or the version could not be written\n"
    "  N    \"Runtime error N\" on standard output: 2 the mesh file is missing, 3 its folder\n"
    "       is missing, 5 access denied, 106 a malformed number, 201 an index outside\n"
    "       0..41, 205 a real too large\n";

const char UsageText[] = "Usage: kalidrome [OPTION]...\n"
                         "Try 'kalidrome --help' for more information.\n";

// KALIDROME_VERSION has to expand to something a std::string can append, such as a string literal.
std::string VersionText() {
    return std::string("kalidrome ") + KALIDROME_VERSION + "\n";
}

// Takes one answer per turn and returns at the first request or error, so order matters: "--help
// --bogus" asks for help, but "--bogus --help" is a misuse. Values are stored without being
// checked.
CommandLine ParseCommandLine(int argc, char* argv[]) {
    CommandLine line;
    // 0 rather than 1 starts getopt_long afresh, whatever an earlier parse left behind.
    optind = 0;
    // Silences getopt_long's own message on stderr; Problem carries the wording instead.
    opterr = 0;
    for (;;) {
        const int answer = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr);
        // -1 comes at the end of argv, after "--", or at the first word that is not an option. In
        // each case optind is left at the first word not consumed.
        if (answer == -1) {
            break;
        }
        switch (answer) {
        case 'h':
            line.Asked = CommandLine::Request::Help;
            return line;
        case 'V':
            line.Asked = CommandLine::Request::Version;
            return line;
        case VideoOption:
            // optarg is never null here, because the table marks the option as required_argument.
            // The text is copied out of argv, and a repeat replaces it: "--fps=30 --fps=60" leaves
            // "60". "--fps=" stores an empty string, which still counts as given, unlike an absent
            // option.
            line.Video = optarg;
            break;
        case FpsOption:
            line.Fps = optarg;
            break;
        case FullscreenOption:
            line.Fullscreen = true;
            break;
        case ScaleOption:
            line.Scale = optarg;
            break;
        case AspectOption:
            line.Aspect = optarg;
            break;
        case ScreenshotSizeOption:
            line.ScreenshotSize = optarg;
            break;
        case DirectoryOption:
            line.Directory = optarg;
            break;
        // Reached when argv ends before the value, as with a final "--fps". In "--fps --help" the
        // second word is taken as the value, so no error arises here.
        case ':':
            line.Asked = CommandLine::Request::Misuse;
            line.Problem = "option '" + OffendingOption(argv[optind - 1]) + "' needs a value";
            return line;
        default: {
            // getopt_long names in optopt a long option it knows but that was given a value it
            // takes none of; an option it does not know leaves optopt 0.
            const char* word = argv[optind - 1];
            // Both tests are needed. "--help=3" leaves 'h' in optopt and is known, "--bogus"
            // leaves 0, and "-x" leaves 'x' although it is unknown, so only the dashes keep it
            // from being told it takes no value.
            const bool known = std::string_view(word).starts_with("--") && optopt != 0;
            line.Asked = CommandLine::Request::Misuse;
            line.Problem = "option '" + OffendingOption(word) +
                           (known ? "' takes no value" : "' is not known");
            return line;
        }
        }
    }
    // Any word left over is a misuse, and only the first is named: "--fps=30 foo bar" reports
    // "foo". Options already read stay in line, so Asked has to be looked at before the values.
    if (optind < argc) {
        line.Asked = CommandLine::Request::Misuse;
        line.Problem = std::string("unexpected word '") + argv[optind] + "'";
    }
    return line;
}

} // namespace platform

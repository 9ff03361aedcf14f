// One command line for every program that runs the stand-in PC: options declared as data, read
// in the GNU way, with the same words for the same mistakes and one layout of help.
//
// The system itself has no command line; the options belong to the PC around it and to the
// programs that run it, as a PC's settings would. Each program keeps its own table of options
// (see launch.h); this file reads any such table.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a command line asks of its program.
enum class Request {
    Run,        // start with these settings
    Help,       // -h or --help
    Version,    // -V or --version
    Misuse,     // an unknown option, a missing value, a stray word or a bad value of an option
    BadSetting, // an environment variable the program cannot start with
};

// The exit statuses every program gives for the same reasons.
constexpr int MisuseStatus = 2;       // a bad command line, told with the short usage
constexpr int BadSettingStatus = 1;   // a setting the program cannot start with
constexpr int OutputErrorStatus = 74; // the help or the version could not be written (EX_IOERR)

// One option, as its program's table declares it.
struct OptionForm {
    std::string_view Long;     // "fps", without the dashes
    std::string_view Value;    // what it takes, as the help names it ("N|unlimited"); empty for
                               // an option that takes none
    std::string_view Variable; // the environment variable of the same meaning, or empty
    std::string_view Help;     // its lines in the help, separated by '\n', without indentation
};

// What a program says of itself in its help.
struct ProgramText {
    std::string_view Name;     // "kalidrome-record", the first word of every message
    std::string_view Synopsis; // what follows the name on the "Usage:" line
    std::string_view Summary;  // the lines between the "Usage:" line and the options
    std::string_view Epilogue; // the lines after the options and the variables
};

// A setting's value as the user gave it, with where, for a message in the user's terms.
struct Given {
    std::string Value;
    std::string Name; // "--fps" or "KALIDROME_FPS"
    bool FromCommandLine = false;
};

// Looks an environment variable up: its value, or null when it is unset.
using Environment = std::function<const char*(const char* name)>;

// This process's own environment.
Environment ProcessEnvironment();

// The command line read against a table of options.
struct ReadWords {
    Request Asked = Request::Run;
    std::string Problem; // for Misuse: one line, without the program's name
    // For each option of the table, in its order: the value of its last use ("" for an option
    // that takes none), or nothing when it was not given.
    std::vector<std::optional<std::string>> Values;
    // For each option of the table: where its last use stands among the options given (0 for the
    // first), so that two options setting one thing (--fullscreen, --no-fullscreen) are taken in
    // the user's order.
    std::vector<size_t> Places;
};

// Reads argv with getopt_long in the GNU way: --opt=value and --opt value (the value may be any
// word, one beginning with "--" too), a unique beginning of a long option for the whole, the last
// of a repeated option stands, -- ends the options. -h/--help and -V/--version belong to every
// program and answer at once. The programs take no operands, so a word that is not an option
// (before or after --) is a misuse. argv is reordered as getopt_long does.
ReadWords ReadCommandLine(std::span<const OptionForm> options, int argc, char* argv[]);

// The option's value from the command line if given, else its variable's if set and not empty.
std::optional<Given> Pick(const OptionForm& option, const std::optional<std::string>& fromLine,
                          const Environment& environment);

// "--fps must be EXPECTED, not 'VALUE'", the value quoted for the terminal.
std::string MustBe(const Given& given, std::string_view expected);

// The full help, as --help prints it and the manual page is made from: the "Usage:" line, the
// summary, the options in the table's order and then -h and -V, the variables, the epilogue.
std::string HelpText(const ProgramText& program, std::span<const OptionForm> options);

// The short reminder after a misuse, ending in how to get the full help.
std::string UsageText(const ProgramText& program);

// "NAME VERSION", as --version prints it.
std::string VersionText(const ProgramText& program);

} // namespace platform

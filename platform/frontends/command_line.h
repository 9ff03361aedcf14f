// The stand-in PC's command line: how the demo is to be watched, never what it does.
//
// The system itself has no command line; these options belong to the PC around it, as a PC's
// settings would: where the picture goes, how fast the machine is, how the monitor shows it, and
// the folder it starts in. Each option has an environment variable of the same meaning (see
// watch_settings.h), which it overrides.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct CommandLine {
    enum class Request {
        Run,     // start the PC with these settings
        Help,    // --help
        Version, // --version
        Misuse,  // an unknown option, a missing value or a stray word: Problem says which
    };
    Request Asked = Request::Run;
    std::string Problem;

    // The values as given; they are checked with the environment's, in the same terms.
    std::optional<std::string> Video;
    std::optional<std::string> Fps;
    std::optional<std::string> Scale;
    std::optional<std::string> Aspect;
    std::optional<std::string> ScreenshotSize;
    std::optional<std::string> Directory;
    bool Fullscreen = false;
};

// Reads the options with getopt_long in the GNU way: --opt=value and --opt value, the last of a
// repeated option stands, -- ends the options. The program takes no operands, so any word that is
// not an option (before or after --) is a misuse. argv is reordered as getopt_long does.
CommandLine ParseCommandLine(int argc, char* argv[]);

// The full help, as --help prints it (and as the manual page is made from).
extern const char HelpText[];

// The short reminder after a misuse, ending in how to get the full help.
extern const char UsageText[];

// "kalidrome VERSION", as --version prints it.
std::string VersionText();

} // namespace platform

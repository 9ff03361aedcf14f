// Choosing the stand-in PC's frontend and pace: its command line, its settings, the folder it
// runs in.
#include "platform/frontends/startup.h"

#include "platform/frontends/command_line.h"
#include "platform/frontends/frontends.h"
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/watch_settings.h"
#include "platform/pc/frontend.h"
#include "platform/pc/keyboard.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// A bad command line: the problem, then the short usage.
constexpr int MisuseStatus = 2;
// A setting the PC cannot start with.
constexpr int SettingStatus = 1;
// The help or the version could not be written (EX_IOERR).
constexpr int OutputErrorStatus = 74;

[[noreturn]] void StopWithMessage(const std::string& message, int status) {
    std::fprintf(stderr, "kalidrome: %s\n", message.c_str());
    if (status == MisuseStatus) {
        std::fputs(UsageText, stderr);
    }
    std::exit(status);
}

// --help and --version: the text on standard output, or status 74 when it cannot all be written
// (a full disk, a closed pipe), so a script never takes half a help for the whole.
[[noreturn]] void PrintAndExit(const std::string& text) {
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
        StopWithMessage(std::string("cannot write to standard output: ") + std::strerror(error),
                        OutputErrorStatus);
    }
    std::exit(0);
}

// The settings of the command line and the environment, or the end of the program: the help, the
// version, or a message.
WatchSettings ReadSettings(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.Asked) {
    case CommandLine::Request::Help:
        PrintAndExit(HelpText);
    case CommandLine::Request::Version:
        PrintAndExit(VersionText());
    case CommandLine::Request::Misuse:
        StopWithMessage(line.Problem, MisuseStatus);
    case CommandLine::Request::Run:
        break;
    }
    WatchSettings settings;
    SettingsProblem problem;
    if (!ChooseWatchSettings(line, ReadSurroundings(), settings, problem)) {
        StopWithMessage(problem.Message, problem.FromCommandLine ? MisuseStatus : SettingStatus);
    }
    return settings;
}

// --dir makes DIR the PC's current folder, where DOS finds kalidrome.vrx. Screenshots are the
// user's, not the PC's: they still go to the folder the user started in.
void EnterDirectory(WatchSettings& settings) {
    if (settings.Directory.empty()) {
        return;
    }
    char start[PATH_MAX];
    if (getcwd(start, sizeof start) != nullptr) {
        settings.ScreenshotFolder = start;
    }
    if (chdir(settings.Directory.c_str()) != 0) {
        const int error = errno;
        StopWithMessage("cannot run in " + QuotedForMessage(settings.Directory) + ": " +
                            std::strerror(error),
                        SettingStatus);
    }
}

std::unique_ptr<Frontend> MakeFrontend(const WatchSettings& settings) {
    switch (settings.Where) {
    case Video::Window:
        return MakeWindowFrontend(settings);
    case Video::Terminal:
        return MakeTerminalFrontend(settings.Aspect == PixelShape::Square ? TerminalShape::Square
                                                                          : TerminalShape::Vga);
    case Video::Headless:
        break;
    }
    // A run from an IDE's panel or a pipe would otherwise seem to do nothing at all.
    if (settings.FellToHeadless) {
        std::fputs("kalidrome: no display and no terminal, so running headless: no picture, "
                   "standard input is the keyboard (--video chooses)\n",
                   stderr);
    }
    return MakeHeadlessFrontend();
}

} // namespace

void InstallChosenFrontend(int argc, char* argv[]) {
    WatchSettings settings = ReadSettings(argc, argv);
    EnterDirectory(settings);
    InstallFrontend(MakeFrontend(settings));
    LimitFrameRate(settings.Fps);
}

} // namespace platform

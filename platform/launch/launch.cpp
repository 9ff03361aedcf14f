// Answering a program's command line: its help, its version, its misuses, its folder.
#include "platform/launch/launch.h"

#include "platform/pc/program_name.h"
#include "platform/pc/quoted_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

void PrintAndExit(const ProgramText& program, const std::string& text) {
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // Standard output may be buffered, so fputs can succeed and a full disk show only at the
    // flush.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // Taken before the message is built, since later calls may change errno; EIO serves when
        // the failure set none.
        const int error = errno != 0 ? errno : EIO;
        StopWith(program, std::string("cannot write to standard output: ") + std::strerror(error),
                 OutputErrorStatus);
    }
    std::exit(0);
}

void SayToUser(const ProgramText& program, const std::string& message) {
    // The length goes with the pointer, so Name need not end in a NUL.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.Name.size()), program.Name.data(),
                 message.c_str());
}

void StopWith(const ProgramText& program, const std::string& message, int status) {
    SayToUser(program, message);
    if (status == MisuseStatus) {
        std::fputs(UsageText(program).c_str(), stderr);
    }
    std::exit(status);
}

void AnswerRequest(const ProgramText& program, std::span<const OptionForm> options, Request asked,
                   const std::string& problem, const std::vector<std::string>& notes) {
    SetProgramName(program.Name);
    // The cases before Run need no break, since PrintAndExit and StopWith do not return; Run alone
    // gets past the switch, to the notes.
    switch (asked) {
    case Request::Help:
        PrintAndExit(program, HelpText(program, options));
    case Request::Version:
        PrintAndExit(program, VersionText(program));
    case Request::Misuse:
        StopWith(program, problem, MisuseStatus);
    case Request::BadSetting:
        StopWith(program, problem, BadSettingStatus);
    case Request::Run:
        break;
    }
    for (const std::string& note : notes) {
        SayToUser(program, note);
    }
}

std::string EnterFolder(const std::string& folder) {
    if (chdir(folder.c_str()) != 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        return "cannot run in " + QuotedForMessage(folder) + ": " + std::strerror(error);
    }
    return {};
}

} // namespace platform

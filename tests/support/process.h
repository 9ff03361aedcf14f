// Running a built program as a separate process and collecting what it leaves behind.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace support {

struct ProcessOptions {
    // The program's path first, then its arguments.
    std::vector<std::string> Argv;
    // Changes to the inherited environment: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> Environment;
    // The directory the program starts in; empty keeps the test's own.
    std::string WorkingDirectory;
    // The file standard input reads from.
    std::string StdinPath = "/dev/null";
    // A program still running after this many seconds is killed (a hung program must not hang the
    // test run); the result then says TimedOut.
    int KillAfterSeconds = 120;
};

struct ProcessResult {
    // The exit status when the program exited, else -1.
    int ExitStatus = -1;
    // The signal that ended the program, else 0.
    int Signal = 0;
    bool TimedOut = false;
    std::string Stdout;
    std::string Stderr;
};

// The inherited environment with the options' changes applied, as "NAME=value" strings.
std::vector<std::string> EnvironmentFor(const ProcessOptions& options);

// Pointers to the strings' characters followed by nullptr, as execve takes its argv and envp.
std::vector<char*> PointersTo(std::vector<std::string>& strings);

// Asks, in a child just forked from parent, to be killed when parent dies, so no child outlives
// a test binary killed by a time-out; false when parent is already gone. Only async-signal-safe
// calls, for use between fork and exec.
bool DieWithParent(pid_t parent);

// In a child just forked from parent: asks to die with it (DieWithParent), takes standard input
// from options.StdinPath and standard output and error from out and err, enters
// options.WorkingDirectory and executes argv with envp. Only async-signal-safe calls; a failure
// ends the child with status 127.
[[noreturn]] void StartChild(const ProcessOptions& options, char** argv, char** envp, int out,
                             int err, pid_t parent);

// The command that starts a copy of a program this build made, one outside the build's own bin
// folder (installed, or unpacked from the package): argv itself, or in a cross build the
// emulator's command before it, as the build's own emulated/ scripts have it.
std::vector<std::string> BuiltProgramCommand(std::vector<std::string> argv);

// Whether this is a cross build, whose programs (and tests) run under the emulator.
constexpr bool BuiltForAnotherProcessor() {
#if defined(KALIDROME_TEST_EMULATOR)
    return true;
#else
    return false;
#endif
}

// Starts the program, waits for it to end, and returns its exit status and everything it wrote
// to standard output and standard error. Throws std::runtime_error when it cannot be started.
ProcessResult RunProcess(const ProcessOptions& options);

} // namespace support

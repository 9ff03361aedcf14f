// Running a built program as a separate process and collecting what it leaves behind.
#include "tests/support/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program to its end and returns its output and how it ended. RunProcess builds the
// argument and environment arrays before it forks, because the child must not allocate memory;
// StartChild then turns the child into the program. Meanwhile the parent drains both pipes in
// Collect until they close or the deadline passes, kills the child in the latter case, and reaps
// it. EnvironmentFor starts from the environ declared here.
extern char** environ;

namespace support {

// Only async-signal-safe calls between fork and exec; a failure ends the child with status 127.
void StartChild(const ProcessOptions& options, char** argv, char** envp, int out, int err,
                pid_t parent) {
    // Comes first, so that the child is tied to its parent before it does anything else.
    if (!DieWithParent(parent)) {
        _exit(127);
    }
    // Opened before the directory change, so a relative StdinPath counts from the test's
    // directory, whereas a relative program path counts from the new one.
    const int in = open(options.StdinPath.c_str(), O_RDONLY);
    // The copies made by dup2 do not carry close-on-exec, so they survive execve while the pipes'
    // original descriptors close.
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
    }
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) {
        _exit(127);
    }
    execve(argv[0], argv, envp);
    // Reached only when execve fails, as it does not return otherwise.
    _exit(127);
}

namespace {

// Reads both pipes until both are closed, so a child filling one cannot block on it.
bool Collect(int out, int err, ProcessResult& result, std::chrono::steady_clock::time_point end) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.Stdout, &result.Stderr};
    int remaining = 2;
    while (remaining > 0) {
        // Rounds down to whole milliseconds, so a remainder of 0.9 ms already counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // A closed pipe shows up as a hang-up without POLLIN, so any event at all leads to a
            // read, which then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished pipe drops out while the other is
                // still read.
                fds[i].fd = -1;
                --remaining;
            }
        }
    }
    return true;
}

} // namespace

bool DieWithParent(pid_t parent) {
    // The parent check has to follow prctl: a parent that died before the request would send no
    // signal, but by then the child has another parent.
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

// The inherited environment with the options' changes applied, as "NAME=value" strings.
std::vector<std::string> EnvironmentFor(const ProcessOptions& options) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : options.Environment) {
        // The equals sign keeps a change to PATH from also removing PATH_EXTRA.
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        if (value) {
            entries.push_back(prefix + *value);
        }
    }
    return entries;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged while they are in use.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> BuiltProgramCommand(std::vector<std::string> argv) {
#if defined(KALIDROME_TEST_EMULATOR)
    // The emulator's words, separated by single spaces (its path and options hold none).
    std::vector<std::string> command;
    const std::string_view words = KALIDROME_TEST_EMULATOR;
    for (size_t start = 0; start < words.size();) {
        // After the last word find returns npos, which min turns into the length. For "emu -L /r"
        // the words span 0-3, 4-6 and 7-9, and start then becomes 10, which ends the loop.
        const size_t end = std::min(words.find(' ', start), words.size());
        command.emplace_back(words.substr(start, end - start));
        start = end + 1;
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
#else
    return argv;
#endif
}

ProcessResult RunProcess(const ProcessOptions& options) {
    if (options.Argv.empty()) {
        throw std::runtime_error("RunProcess needs at least the program's path");
    }
    // A copy, since PointersTo needs strings it may hand out as writable.
    std::vector<std::string> args = options.Argv;
    std::vector<std::string> environment = EnvironmentFor(options);
    std::vector<char*> argv = PointersTo(args);
    std::vector<char*> envp = PointersTo(environment);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        StartChild(options, argv.data(), envp.data(), out[1], err[1], parent);
    }
    // While the parent held these write ends open, Collect would never see the pipes close.
    close(out[1]);
    close(err[1]);

    ProcessResult result;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.KillAfterSeconds);
    // Collect waits for the pipes to close, not for the program to exit, so a descendant that
    // keeps them open also uses up the time. Output read before the deadline is kept.
    if (!Collect(out[0], err[0], result, end)) {
        result.TimedOut = true;
        kill(child, SIGKILL);
    }
    close(out[0]);
    close(err[0]);

    int status = 0;
    // Reaps the child, after a kill as well, and tries again when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
    return result;
}

} // namespace support

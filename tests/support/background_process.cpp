// Running a built program alongside the test: started, watched, waited for, killed if left over.
#include "tests/support/background_process.h"

#include "tests/support/scratch_dir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace support {

namespace {

std::string MakeOutputFile(const char* role) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalidrome-" +
                       role + "-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    }
    close(fd);
    return path;
}

} // namespace

BackgroundProcess::BackgroundProcess(const ProcessOptions& options) {
    if (options.Argv.empty()) {
        throw std::runtime_error("BackgroundProcess needs at least the program's path");
    }
    outPath_ = MakeOutputFile("stdout");
    errPath_ = MakeOutputFile("stderr");
    std::vector<std::string> args = options.Argv;
    std::vector<std::string> environment = EnvironmentFor(options);
    std::vector<char*> argv = PointersTo(args);
    std::vector<char*> envp = PointersTo(environment);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec; a failure ends the child with 127.
        if (!DieWithParent(parent)) {
            _exit(127);
        }
        const int in = open(options.StdinPath.c_str(), O_RDONLY);
        const int out = open(outPath_.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errPath_.c_str(), O_WRONLY | O_TRUNC);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
            dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            _exit(127);
        }
        if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

BackgroundProcess::~BackgroundProcess() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
}

bool BackgroundProcess::HasEnded() {
    if (!ended_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            Reap(status);
        }
    }
    return ended_;
}

ProcessResult BackgroundProcess::WaitForEnd(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!HasEnded()) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            Reap(status);
            result_.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result_;
}

void BackgroundProcess::Reap(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
        result_.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result_.Signal = WTERMSIG(status);
    }
    result_.Stdout = ReadFile(outPath_);
    result_.Stderr = ReadFile(errPath_);
}

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t stop = directories.find(':', start);
        if (stop == std::string::npos) {
            stop = directories.size();
        }
        const std::string candidate =
            (stop > start ? directories.substr(start, stop - start) : ".") + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = stop + 1;
    }
    return "";
}

} // namespace support

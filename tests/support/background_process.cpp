// Running a built program alongside the test: started, watched, waited for, killed if left over.
#include "tests/support/background_process.h"

#include "tests/support/scratch_dir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace support {

namespace {

// A file for one of the program's output streams, open for reading and writing and already
// without a name, so nothing is left in the temporary folder however the test ends (a test program
// killed by its timeout runs no destructor). Closed on exec: only the program's own copy, made with
// dup2, reaches it.
int MakeOutputFile(const char* role) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalidrome-" +
                       role + "-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    }
    unlink(path.c_str());
    return fd;
}

// Everything written to the file so far, from its start.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

} // namespace

BackgroundProcess::BackgroundProcess(const ProcessOptions& options) {
    if (options.Argv.empty()) {
        throw std::runtime_error("BackgroundProcess needs at least the program's path");
    }
    outFd_ = MakeOutputFile("stdout");
    try {
        errFd_ = MakeOutputFile("stderr");
    } catch (...) {
        close(outFd_);
        throw;
    }
    std::vector<std::string> args = options.Argv;
    std::vector<std::string> environment = EnvironmentFor(options);
    std::vector<char*> argv = PointersTo(args);
    std::vector<char*> envp = PointersTo(environment);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        const int error = errno;
        close(outFd_);
        close(errFd_);
        throw std::runtime_error(std::string("fork: ") + std::strerror(error));
    }
    if (pid_ == 0) {
        StartChild(options, argv.data(), envp.data(), outFd_, errFd_, parent);
    }
}

BackgroundProcess::~BackgroundProcess() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(outFd_);
    close(errFd_);
}

// What a program under qemu takes, at most, from its start to its handlers: about 0.3 s alone on
// the development machine, the recorder's FFmpeg loaded first; beside a whole test run on a
// loaded machine, 1.5 s was seen to fall short. The margin is wide, as a signal that comes too
// early ends the run as a failure of the test.
[[maybe_unused]] constexpr std::chrono::milliseconds EmulatedStartUp{3000};

bool BackgroundProcess::Catches(int signal) const {
#if defined(KALIDROME_TESTS_EMULATED)
    if (std::chrono::steady_clock::now() - started_ < EmulatedStartUp) {
        return false;
    }
#endif
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            const uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal - 1)) & 1) != 0;
        }
    }
    return false;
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
    result_.Stdout = ReadAll(outFd_);
    result_.Stderr = ReadAll(errFd_);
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

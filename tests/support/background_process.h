// A built program running alongside the test, for what the test must do to it while it runs.
#pragma once

#include "tests/support/process.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace support {

class BackgroundProcess {
public:
    // Starts the program as RunProcess would (Argv, Environment, WorkingDirectory, StdinPath);
    // its standard output and error are kept in unnamed files until it ends. Throws
    // std::runtime_error when it cannot be started.
    explicit BackgroundProcess(const ProcessOptions& options);
    // A program still running is killed.
    ~BackgroundProcess();

    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t Pid() const {
        return pid_;
    }

    // Whether the program has ended, without waiting for it.
    bool HasEnded();

    // Whether the program has a handler of its own for the signal (the SigCgt mask of
    // /proc/PID/status), so that a signal sent now reaches the program rather than its default
    // action, which ends a program still starting up. Under the emulator of a cross build the
    // mask is the emulator's, which catches every signal from its start to hand it on, so there
    // the program is also given its start-up time (EmulatedStartUp) before it counts as catching.
    bool Catches(int signal) const;

    // Waits for the program to end, at most the given seconds (then it is killed and the result
    // says TimedOut), and returns its status and output.
    ProcessResult WaitForEnd(int seconds);

private:
    void Reap(int status);

    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool ended_ = false;
    ProcessResult result_;
    // The program's standard output and error, read when it has ended.
    int outFd_ = -1;
    int errFd_ = -1;
};

// The full path of a program found on PATH, or an empty string.
std::string FindOnPath(const std::string& name);

} // namespace support

// The programs a test starts end with the test program, even when it is killed (a run's timeout
// kills it with SIGKILL), rather than running on as orphans.
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The pid a child wrote to the file, or 0 until the file holds a whole line.
pid_t ReadPid(const std::string& path) {
    const std::string text = support::ReadFile(path);
    if (text.empty() || text.back() != '\n') {
        return 0;
    }
    return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Whether the process is gone or only a zombie left for its new parent to reap.
bool HasEnded(pid_t pid) {
    if (kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    const std::string stat = support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'Z';
}

TEST(TestChildren, EndWhenTheTestProgramIsKilled) {
    enum class Starter { RunProcess, BackgroundProcess };
    struct Case {
        const char* name;
        Starter starter;
    };
    const Case cases[] = {
        {"RunProcess", Starter::RunProcess},
        {"BackgroundProcess", Starter::BackgroundProcess},
    };
    const std::string shell = support::FindOnPath("sh");
    ASSERT_FALSE(shell.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const support::ScratchDir scratch;
        const std::string pidFile = scratch.PathOf("pid");
        support::ProcessOptions options;
        // The shell's pid is the one the long sleep keeps once it replaces the shell.
        options.Argv = {shell, "-c", "echo $$ > pid.part && mv pid.part pid && exec sleep 600"};
        options.WorkingDirectory = scratch.Path();

        // A stand-in for the test program: it starts the child, then is killed while it runs.
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            try {
                if (c.starter == Starter::RunProcess) {
                    support::RunProcess(options);
                } else {
                    const support::BackgroundProcess child(options);
                    pause();
                }
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        const bool started =
            support::WaitFor([&] { return ReadPid(pidFile) > 0; }, std::chrono::seconds(20));
        kill(program, SIGKILL);
        int status = 0;
        while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(started);
        const pid_t child = ReadPid(pidFile);
        const bool ended =
            support::WaitFor([&] { return HasEnded(child); }, std::chrono::seconds(20));
        if (!ended) {
            kill(child, SIGKILL);
        }
        EXPECT_TRUE(ended);
    }
}

} // namespace

// Standard output for the fatal-error report: every byte written, and whether it is a device.
#include "platform/pc/pc.h"
#include "tests/support/fatal_stop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Points file descriptor 1 at another descriptor until the end of the scope.
class RedirectedStdout {
public:
    explicit RedirectedStdout(int descriptor) : saved_(dup(STDOUT_FILENO)) {
        dup2(descriptor, STDOUT_FILENO);
    }
    ~RedirectedStdout() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    RedirectedStdout(const RedirectedStdout&) = delete;
    RedirectedStdout& operator=(const RedirectedStdout&) = delete;

private:
    int saved_;
};

TEST(StandardOutput, WritesEveryByte) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += static_cast<char>(i % 251);
    }
    const support::StopOutcome outcome =
        support::RunCatchingExit([&] { platform::WriteStandardOutput(text.data(), text.size()); });
    EXPECT_FALSE(outcome.Stopped);
    EXPECT_EQ(outcome.Stdout, text);
}

// Like DOS, which asks whether a handle is a device: the console and NUL are, files and pipes
// are not.
TEST(StandardOutput, KnowsWhetherItIsADevice) {
    bool device = false;
    support::RunCatchingExit([&] { device = platform::StandardOutputIsDevice(); },
                             support::StdoutTarget::Terminal);
    EXPECT_TRUE(device);
    support::RunCatchingExit([&] { device = platform::StandardOutputIsDevice(); });
    EXPECT_FALSE(device);

    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    {
        const RedirectedStdout toNull(null);
        device = platform::StandardOutputIsDevice();
    }
    close(null);
    EXPECT_TRUE(device);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        const RedirectedStdout toPipe(ends[1]);
        device = platform::StandardOutputIsDevice();
    }
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(device);
}

// A reader that has gone away costs the report, not the process: no SIGPIPE is left to end it.
TEST(StandardOutput, SurvivesAReaderThatHasGone) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    {
        const RedirectedStdout toPipe(ends[1]);
        platform::WriteStandardOutput("Runtime error 2\r\n", 17);
    }
    close(ends[1]);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

} // namespace

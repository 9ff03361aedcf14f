// A stop while the mesh file is still being read: a named pipe that never delivers, and one that
// delivers blanks for ever. Either would hold the loader for ever; a stop must end the run at once,
// with the status a stop in the frame loop gives. And a named pipe whose writer comes late is
// waited for, as a blocking open would, not read as an empty file.
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Feed { NoWriter, Nothing, EndlessBlanks };

// Keeps the named pipe's writing end open for the test's length: silent, or writing blanks (in a
// child of its own) until the reader is gone; or leaves the pipe without any writer at all.
class PipeWriter {
public:
    PipeWriter(const std::string& path, Feed feed) {
        if (feed == Feed::NoWriter) {
            return;
        }
        if (feed == Feed::Nothing) {
            // Read and write, so the open does not wait for a reader.
            fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            signal(SIGPIPE, SIG_DFL);
            const int fd = open(path.c_str(), O_WRONLY);
            char blanks[4096];
            std::memset(blanks, ' ', sizeof blanks);
            for (size_t i = 0; i < sizeof blanks; i += 64) {
                blanks[i] = '\n';
            }
            while (fd >= 0 && write(fd, blanks, sizeof blanks) > 0) {
            }
            _exit(0);
        }
    }
    ~PipeWriter() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

private:
    int fd_ = -1;
    pid_t child_ = -1;
};

TEST(StopWhileLoading, AStopEndsARunHeldByItsMeshFile) {
    struct Case {
        const char* program;
        Feed feed;
        int signal;
        int status; // as a stop in the frame loop ends the program
    };
    const Case cases[] = {
        {"kalidrome", Feed::NoWriter, SIGINT, 0},
        {"kalidrome", Feed::Nothing, SIGINT, 0},
        {"kalidrome", Feed::Nothing, SIGTERM, 0},
        {"kalidrome", Feed::EndlessBlanks, SIGINT, 0},
        {"kalidrome", Feed::EndlessBlanks, SIGTERM, 0},
        {"kalidrome", Feed::Nothing, SIGHUP, 0},
        {"kalidrome", Feed::EndlessBlanks, SIGHUP, 0},
        {"kalidrome-record", Feed::Nothing, SIGINT, 128 + SIGINT},
        {"kalidrome-record", Feed::EndlessBlanks, SIGTERM, 128 + SIGTERM},
        {"kalidrome-record", Feed::Nothing, SIGHUP, 128 + SIGHUP},
        {"kalidrome-record", Feed::NoWriter, SIGTERM, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << ", " << strsignal(c.signal)
                                        << (c.feed == Feed::NoWriter  ? ", no writer"
                                            : c.feed == Feed::Nothing ? ", silent"
                                                                      : ", blanks"));
        support::ScratchDir scratch;
        const std::string mesh = scratch.PathOf("kalidrome.vrx");
        ASSERT_EQ(mkfifo(mesh.c_str(), 0600), 0) << std::strerror(errno);
        PipeWriter writer(mesh, c.feed);
        support::ProcessOptions options;
        options.Argv = {std::string(KALIDROME_BIN_DIR "/") + c.program};
        if (std::string(c.program) == "kalidrome-record") {
            options.Argv.push_back("--frames");
            options.Argv.push_back("10");
            options.Argv.push_back("--digests");
            options.Argv.push_back(scratch.PathOf("digests.txt"));
        }
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", std::nullopt}};
        options.WorkingDirectory = scratch.Path();
        support::BackgroundProcess run(options);
        // Long enough to be reading, well past start-up even in the sanitizer build.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_FALSE(run.HasEnded()) << "the run should be held by its mesh file";
        ASSERT_EQ(kill(run.Pid(), c.signal), 0);
        const auto sent = std::chrono::steady_clock::now();
        const support::ProcessResult ended = run.WaitForEnd(10);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
        EXPECT_FALSE(ended.TimedOut) << "the stop was not seen while the mesh was read";
        EXPECT_LT(took.count(), 2.0);
        EXPECT_EQ(ended.Signal, 0);
        EXPECT_EQ(ended.ExitStatus, c.status) << ended.Stderr;
        EXPECT_EQ(ended.Stdout, "") << "no fatal-error report";
    }
}

TEST(StopWhileLoading, AMeshPipeWhoseWriterComesLateIsWaitedFor) {
    const std::string mesh = support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
    const std::string golden = support::ReadFile(KALIDROME_SOURCE_DIR "/tests/golden/frames.txt");
    const std::string firstFrame = golden.substr(0, golden.find('\n') + 1);
    for (const char* program : {"kalidrome-record", "kalidrome"}) {
        SCOPED_TRACE(program);
        support::ScratchDir scratch;
        const std::string pipe = scratch.PathOf("kalidrome.vrx");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
        support::ProcessOptions options;
        options.Argv = {std::string(KALIDROME_BIN_DIR "/") + program};
        if (std::string(program) == "kalidrome-record") {
            options.Argv.insert(options.Argv.end(),
                                {"--frames", "1", "--digests", scratch.PathOf("digests.txt")});
        }
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", std::nullopt}};
        options.WorkingDirectory = scratch.Path();
        support::BackgroundProcess run(options);
        // The program is in its open by now, with no writer yet: the moment a pipe reads as empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_FALSE(run.HasEnded()) << "the run should wait for the pipe's writer";
        const int fd = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(write(fd, mesh.data(), mesh.size()), static_cast<ssize_t>(mesh.size()));
        close(fd);
        const support::ProcessResult ended = run.WaitForEnd(30);
        EXPECT_FALSE(ended.TimedOut);
        EXPECT_EQ(ended.ExitStatus, 0) << ended.Stdout << ended.Stderr;
        EXPECT_EQ(ended.Stdout, "") << "no fatal-error report";
        if (std::string(program) == "kalidrome-record") {
            EXPECT_EQ(support::ReadFile(scratch.PathOf("digests.txt")), firstFrame);
        }
    }
}

} // namespace

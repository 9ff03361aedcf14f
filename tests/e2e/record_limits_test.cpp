// kalidrome-record under a real limit of open files (ulimit -n): every way it ends is one that its
// help lists, and nothing is left behind.
#include "tests/support/process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using RecordLimitsTest = support::RecorderScratch;

// The least limit tried: the three standard descriptors and one for the loader and the mesh. A
// sanitizer build's runtime needs two more of its own (it makes a pipe to test memory before it
// trusts an object's type), and reports false faults without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr int LeastLimit = 6;
#else
constexpr int LeastLimit = 4;
#endif

// Every limit from the least that lets the program load to one that lets every file be written:
// a run either writes every file, or stops with 74 and a message naming the file it could not
// write and why, leaving nothing, not even the PNG folder it made. Before, the outputs were
// opened before the mesh was read, and at some limits the mesh found no descriptor free: the
// demo's "Runtime error 4", a status the help did not list.
TEST_F(RecordLimitsTest, RunningOutOfDescriptorsStopsWithAMessageAndLeavesNothing) {
    const std::vector<std::string> outputs = {
        "--png frames/all --digests digests.txt --gif run.gif",
        "--digests digests.txt --gif run.gif --video run.mkv",
        "--png frames --gif run.gif --video run.mp4"};
    for (const std::string& given : outputs) {
        bool succeeded = false;
        int stopped = 0;
        for (int limit = LeastLimit; limit <= 16 && !succeeded; ++limit) {
            SCOPED_TRACE(given + " under ulimit -n " + std::to_string(limit));
            // Only the three standard descriptors are passed on, so the limit is the same
            // wherever the test runs.
            std::string script =
                "for fd in $(ls /proc/$$/fd); do ((fd > 2)) && eval \"exec $fd>&-\"; done; ";
            script.append("ulimit -n ").append(std::to_string(limit));
            script.append(" && exec \"$0\" --frames 3 ").append(given);
            const support::ProcessResult run = RecordThroughShell(script);
            EXPECT_EQ(run.Stdout, "") << "the demo reported a runtime error";
            if (run.ExitStatus == 0) {
                succeeded = true;
                continue;
            }
            ++stopped;
            EXPECT_EQ(run.ExitStatus, 74) << run.Stdout << run.Stderr;
            EXPECT_TRUE(run.Stderr.starts_with("kalidrome-record: cannot write ")) << run.Stderr;
            EXPECT_TRUE(run.Stderr.ends_with(": Too many open files\n")) << run.Stderr;
            EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
            EXPECT_EQ(support::FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});
        }
        EXPECT_TRUE(succeeded) << given << ": no limit up to 16 let the run write its files";
        EXPECT_GT(stopped, 0) << given << ": even the least limit let the run write its files";
        for (const std::string& name : support::FilesIn(scratch_.Path())) {
            if (name != "kalidrome.vrx") {
                std::filesystem::remove_all(scratch_.PathOf(name));
            }
        }
    }
}

// The help says what each status means, 4 among them, which the demo's runtime reports when no
// file handle is free for the mesh.
TEST_F(RecordLimitsTest, TheHelpSaysWhatRunningOutOfDescriptorsEndsWith) {
    const support::ProcessResult run = Record({"--help"});
    ASSERT_EQ(run.ExitStatus, 0);
    // The help's words with every run of spaces and line breaks made one space.
    std::string help;
    for (const char c : run.Stdout) {
        const char shown = c == '\n' ? ' ' : c;
        if (shown != ' ' || help.empty() || help.back() != ' ') {
            help.push_back(shown);
        }
    }
    for (const char* said :
         {"4 no file handle is free to open it (the limit of open files, ulimit -n, is reached)",
          "(\"Too many open files\" where the limit of open files, ulimit -n, is reached)"}) {
        EXPECT_NE(help.find(said), std::string::npos) << said << "\n" << run.Stdout;
    }
}

} // namespace

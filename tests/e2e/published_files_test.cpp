// The files a program publishes, as any newly created file: with 0666 less the umask it started
// under.
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// The published file has the permissions any newly created file gets: 0666 less the umask.
// The umask is read once as a program starts, so each case starts the recorder afresh under it.
TEST(PublishedFiles, HaveTheUmasksPermissions) {
    struct Case {
        const char* Umask;
        mode_t Mode;
    };
    const Case cases[] = {{"022", 0644}, {"077", 0600}, {"002", 0664}, {"000", 0666}};
    support::ScratchDir scratch;
    std::filesystem::copy_file(KALIDROME_SOURCE_DIR "/kalidrome.vrx",
                               scratch.PathOf("kalidrome.vrx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Umask);
        const std::string dir = std::string("frames-") + c.Umask;
        support::ProcessOptions options;
        options.Argv = {"/bin/sh",
                        "-c",
                        std::string("umask ") + c.Umask + " && exec \"$0\" \"$@\"",
                        KALIDROME_BIN_DIR "/kalidrome-record",
                        "--frames",
                        "1",
                        "--png",
                        dir};
        options.WorkingDirectory = scratch.Path();
        const support::ProcessResult result = support::RunProcess(options);
        ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;
        struct stat status {};
        ASSERT_EQ(stat(scratch.PathOf(dir + "/frame-00000.png").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.Mode);
    }
}

} // namespace

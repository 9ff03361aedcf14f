// The DOS file services: open read-only by a relative name, read forward, close, DOS numbering.
#include "platform/pc/dos_files.h"

#include "platform/pc/pc.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::DosClose;
using platform::DosOpenReadOnly;
using platform::DosRead;

class DosFiles : public testing::Test {
protected:
    void TearDown() override {
        platform::CloseAllDosFiles();
    }

    support::ScratchDir scratch_;
};

TEST_F(DosFiles, OpenFailuresHaveTheirDosNumbers) {
    scratch_.WriteFile("file", "x");
    scratch_.MakeDirectory("directory");
    struct Case {
        std::string name;
        uint16_t error;
    };
    const Case cases[] = {
        {"missing", 2},   {"directory/missing", 2}, {"nowhere/file", 3}, {"nowhere/deeper/file", 3},
        {"file/file", 3}, {"directory", 5},         {"directory/", 5},   {".", 5},
    };
    const support::WorkingDirectory inScratch(scratch_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t handle = 77;
        EXPECT_EQ(DosOpenReadOnly(c.name.c_str(), handle), c.error);
    }
    // Opening for reading never creates a file.
    EXPECT_NE(access("missing", F_OK), 0);
}

TEST_F(DosFiles, AFileWithoutReadPermissionIsDeniedAccess) {
    chmod(scratch_.Path().c_str(), 0755);
    const std::string path = scratch_.WriteFile("locked", "x");
    chmod(path.c_str(), 0);
    if (geteuid() != 0) {
        uint16_t handle = 0;
        EXPECT_EQ(DosOpenReadOnly(path.c_str(), handle), 5);
        return;
    }
    // The superuser reads every file, so as root the open is made by a child that has given up
    // root for the unprivileged "nobody".
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(100);
        }
        uint16_t handle = 0;
        _exit(DosOpenReadOnly(path.c_str(), handle));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST_F(DosFiles, ReadsTheWholeCountUntilTheFileEnds) {
    std::string text(600, ' ');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    const std::string path = scratch_.WriteFile("text", text);
    uint16_t handle = 0;
    ASSERT_EQ(DosOpenReadOnly(path.c_str(), handle), 0);
    std::string read;
    for (const int expected : {256, 256, 88, 0, 0}) {
        uint8_t buffer[256];
        uint16_t got = 999;
        ASSERT_EQ(DosRead(handle, buffer, 256, got), 0);
        EXPECT_EQ(got, expected);
        read.append(reinterpret_cast<const char*>(buffer), got);
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(DosClose(handle), 0);
}

TEST_F(DosFiles, AClosedHandleIsInvalid) {
    const std::string path = scratch_.WriteFile("text", "abc");
    uint16_t handle = 0;
    ASSERT_EQ(DosOpenReadOnly(path.c_str(), handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    uint8_t buffer[4];
    uint16_t got = 9;
    EXPECT_EQ(DosRead(handle, buffer, 4, got), 6);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(handle), 6);
    // Standard input, output and error are no handles of ours.
    EXPECT_EQ(DosClose(0), 6);
    EXPECT_EQ(DosRead(2, buffer, 4, got), 6);
}

// The table of handles is small, as DOS's was; when it is full no handle is free.
TEST_F(DosFiles, RunsOutOfHandles) {
    const std::string path = scratch_.WriteFile("text", "abc");
    std::vector<uint16_t> handles;
    uint16_t error = 0;
    while (handles.size() < 1000) {
        uint16_t handle = 0;
        error = DosOpenReadOnly(path.c_str(), handle);
        if (error != 0) {
            break;
        }
        handles.push_back(handle);
    }
    EXPECT_EQ(error, 4);
    EXPECT_GE(handles.size(), 8u);
    ASSERT_EQ(DosClose(handles.back()), 0);
    uint16_t handle = 0;
    EXPECT_EQ(DosOpenReadOnly(path.c_str(), handle), 0);
}

TEST_F(DosFiles, AtTheEndEveryOpenFileIsClosed) {
    const std::string path = scratch_.WriteFile("text", "abc");
    uint16_t first = 0;
    uint16_t second = 0;
    ASSERT_EQ(DosOpenReadOnly(path.c_str(), first), 0);
    ASSERT_EQ(DosOpenReadOnly(path.c_str(), second), 0);
    ASSERT_NE(first, second);
    platform::CloseAllDosFiles();
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
    EXPECT_EQ(fcntl(second, F_GETFD), -1);
    EXPECT_EQ(DosClose(first), 6);
}

// A named pipe whose writer comes late is waited for, as a blocking open would, and then read
// as the writer wrote it: never taken for an empty file in the meantime.
TEST_F(DosFiles, ANamedPipeIsReadOnceItsWriterComes) {
    const std::string path = scratch_.PathOf("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "abc", 3), 3);
            close(fd);
        }
    });
    uint16_t handle = 0;
    EXPECT_EQ(DosOpenReadOnly(path.c_str(), handle), 0);
    uint8_t buffer[16];
    uint16_t got = 0;
    EXPECT_EQ(DosRead(handle, buffer, 16, got), 0);
    writer.join();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got), "abc");
}

} // namespace

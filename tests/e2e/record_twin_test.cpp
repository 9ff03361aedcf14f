// kalidrome-record on a file system that cannot make unnamed files (a FUSE mount, through
// bindfs): the twins a SIGKILL leaves are removed by the next run of the same outputs, and
// nothing else is, not another run's twin while it writes.
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsMountPoint(const std::string& path) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == path) {
            return true;
        }
    }
    return false;
}

// The names in a folder that are twins: hidden, with ".kalidrome-" and six characters at the end,
// or, as older runs named them, the name of an output and a dot and six characters.
std::vector<std::string> TwinsIn(const std::string& folder,
                                 const std::vector<std::string>& outputs) {
    std::vector<std::string> twins;
    for (const std::string& name : support::FilesIn(folder)) {
        const bool hidden = name.starts_with(".") && name.size() > 17 &&
                            name.compare(name.size() - 17, 11, ".kalidrome-") == 0;
        const bool older = std::any_of(outputs.begin(), outputs.end(), [&](const std::string& o) {
            return name.size() == o.size() + 7 && name.starts_with(o + ".");
        });
        if (hidden || older) {
            twins.push_back(name);
        }
    }
    return twins;
}

// The scratch folder's "mnt" shows its "store" through bindfs, a FUSE file system, which cannot
// make unnamed files. Skipped where FUSE cannot be mounted (no bindfs, no /dev/fuse, no right to
// mount).
class RecordTwinTest : public support::RecorderScratch {
protected:
    void SetUp() override {
        support::RecorderScratch::SetUp();
        const std::string bindfs = support::FindOnPath("bindfs");
        if (bindfs.empty() || access("/dev/fuse", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "bindfs or /dev/fuse is missing";
        }
        scratch_.MakeDirectory("store");
        mount_ = scratch_.MakeDirectory("mnt");
        support::ProcessOptions options;
        options.Argv = {bindfs, "-f", "--no-allow-other", scratch_.PathOf("store"), mount_};
        options.KillAfterSeconds = 500;
        daemon_ = std::make_unique<support::BackgroundProcess>(options);
        if (!support::WaitFor([&] { return IsMountPoint(mount_) || daemon_->HasEnded(); },
                              std::chrono::seconds(20)) ||
            !IsMountPoint(mount_)) {
            GTEST_SKIP() << "bindfs could not mount: " << daemon_->WaitForEnd(5).Stderr;
        }
        const int unnamed = open(mount_.c_str(), O_TMPFILE | O_WRONLY, 0600);
        ASSERT_LT(unnamed, 0) << "the mount makes unnamed files, so it tests nothing here";
    }

    void TearDown() override {
        if (daemon_ != nullptr) {
            support::ProcessOptions unmount;
            unmount.Argv = {support::FindOnPath("umount"), mount_};
            support::RunProcess(unmount);
            daemon_->WaitForEnd(20);
        }
    }

    std::string mount_;
    std::unique_ptr<support::BackgroundProcess> daemon_;
};

const std::vector<std::string> Outputs = {"digests.txt", "run.gif", "run.mkv"};

std::vector<std::string> LongRun() {
    return {"--frames",    "100000000", "--digests",   "mnt/digests.txt", "--gif",
            "mnt/run.gif", "--video",   "mnt/run.mkv", "--png",           "mnt/frames"};
}

// Waits for the twins of the three outputs and of some frames to be there.
void AwaitTwins(support::BackgroundProcess& recorder, const std::string& mount) {
    ASSERT_TRUE(support::WaitFor([&] {
        return recorder.HasEnded() || (TwinsIn(mount, Outputs).size() == 3 &&
                                       support::FilesIn(mount + "/frames").size() >= 5);
    })) << "no twins appeared";
    ASSERT_FALSE(recorder.HasEnded());
}

// Before, a killed run's twins stayed for good under names no later run knew as its own.
TEST_F(RecordTwinTest, TheNextRunRemovesTheTwinsThatASigkillLeft) {
    scratch_.WriteFile("store/digests.txt", "earlier digests\n");
    {
        support::BackgroundProcess killed(RecorderOptions(LongRun()));
        ASSERT_NO_FATAL_FAILURE(AwaitTwins(killed, mount_));
        ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
        EXPECT_EQ(killed.WaitForEnd(30).Signal, SIGKILL);
    }
    EXPECT_EQ(TwinsIn(mount_, Outputs).size(), 3u) << "the SIGKILL left the outputs' twins";
    EXPECT_EQ(support::ReadFile(mount_ + "/digests.txt"), "earlier digests\n");
    // A user's files that look like twins but are not of the recorder's form.
    scratch_.WriteFile("store/digests.txt.u5nWUs", "a user's");
    scratch_.WriteFile("store/.digests.txt.kalidrome-keep", "a user's");

    const support::ProcessResult next =
        Record({"--frames", "3", "--digests", "mnt/digests.txt", "--gif", "mnt/run.gif", "--video",
                "mnt/run.mkv", "--png", "mnt/frames"});
    ASSERT_EQ(next.ExitStatus, 0) << next.Stderr;
    EXPECT_EQ(support::FilesIn(mount_),
              (std::vector<std::string>{".digests.txt.kalidrome-keep", "digests.txt",
                                        "digests.txt.u5nWUs", "frames", "run.gif", "run.mkv"}));
    for (const std::string& name : support::FilesIn(mount_ + "/frames")) {
        EXPECT_EQ(name.size(), support::FrameName(0).size()) << name << " is left among the frames";
    }
    EXPECT_EQ(support::ReadFile(mount_ + "/digests.txt.u5nWUs"), "a user's");
}

// Two runs of the same outputs at once: the second leaves the first one's twins alone while it
// writes, and the first still publishes its own files when it is stopped.
TEST_F(RecordTwinTest, ARunLeavesTheTwinsOfAnotherRunThatIsWriting) {
    support::BackgroundProcess first(RecorderOptions(LongRun()));
    ASSERT_NO_FATAL_FAILURE(AwaitTwins(first, mount_));
    const std::vector<std::string> twins = TwinsIn(mount_, Outputs);
    const support::ProcessResult second =
        Record({"--frames", "3", "--digests", "mnt/digests.txt", "--gif", "mnt/run.gif", "--video",
                "mnt/run.mkv"});
    ASSERT_EQ(second.ExitStatus, 0) << second.Stderr;
    for (const std::string& twin : twins) {
        EXPECT_TRUE(std::filesystem::exists(mount_ + "/" + twin)) << twin << " was removed";
    }
    ASSERT_EQ(kill(first.Pid(), SIGINT), 0);
    const support::ProcessResult run = first.WaitForEnd(60);
    EXPECT_EQ(run.ExitStatus, 130) << run.Stderr;
    EXPECT_EQ(TwinsIn(mount_, Outputs), std::vector<std::string>{});
    const std::string digests = support::ReadFile(mount_ + "/digests.txt");
    EXPECT_GT(std::count(digests.begin(), digests.end(), '\n'), 3) << "the first run's list";
}

} // namespace

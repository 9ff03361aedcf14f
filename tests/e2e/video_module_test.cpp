// FFmpeg only for video: a recording without --video loads none of FFmpeg's libraries, and one
// with --video whose module or libraries are missing or broken stops with status 1 before any
// frame, while every other output still works.
#include "tests/support/process.h"
#include "tests/support/recorder_scratch.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int VideoUnavailableStatus = 1;

using VideoModuleTest = support::RecorderScratch;

// The libraries the dynamic loader opened for the run, by the names it was asked for, from its
// own report (LD_DEBUG=files writes "file=NAME [0];  needed by ..." or "... dynamically loaded
// by ..." for each).
std::set<std::string> LoadedLibraries(const std::string& report) {
    std::set<std::string> names;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("file=");
        if (at == std::string::npos) {
            continue;
        }
        const size_t end = line.find_first_of(" \t", at);
        std::string name = line.substr(at + 5, end - at - 5);
        names.insert(name.substr(name.rfind('/') + 1));
    }
    return names;
}

bool IsFfmpegLibrary(const std::string& name) {
    for (const char* prefix : {"libavcodec", "libavformat", "libavutil", "libswscale",
                               "libswresample", "libx264", "libvpx", "libhwy"}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

TEST_F(VideoModuleTest, ARecordingWithoutVideoLoadsNoFfmpegLibrary) {
    support::ProcessOptions options = RecorderOptions(
        {"--frames", "3", "--png", "frames", "--gif", "run.gif", "--digests", "run.txt"});
    options.Environment = {{"LD_DEBUG", "files"}};
    const support::ProcessResult run = support::RunProcess(options);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::set<std::string> loaded = LoadedLibraries(run.Stderr);
    // The loader's report is seen: the image libraries are there.
    EXPECT_TRUE(loaded.contains("libpng16.so.16")) << run.Stderr;
    EXPECT_TRUE(loaded.contains("libgif.so.7")) << run.Stderr;
    for (const std::string& name : loaded) {
        EXPECT_FALSE(IsFfmpegLibrary(name)) << name << " was loaded";
        EXPECT_EQ(name.find("kalidrome-video"), std::string::npos);
    }

    // And the help, the usage error and the one-frame run.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--frames"}, {"--frames", "1"}}) {
        SCOPED_TRACE(arguments.back());
        support::ProcessOptions other = RecorderOptions(arguments);
        other.Environment = {{"LD_DEBUG", "files"}};
        const support::ProcessResult ran = support::RunProcess(other);
        EXPECT_NE(ran.ExitStatus, -1);
        for (const std::string& name : LoadedLibraries(ran.Stderr)) {
            EXPECT_FALSE(IsFfmpegLibrary(name)) << name << " was loaded";
        }
    }

    // With --video the module brings FFmpeg in, as it must.
    support::ProcessOptions video = RecorderOptions({"--frames", "3", "--video", "run.mkv"});
    video.Environment = {{"LD_DEBUG", "files"}};
    const support::ProcessResult recorded = support::RunProcess(video);
    ASSERT_EQ(recorded.ExitStatus, 0) << recorded.Stderr;
    EXPECT_TRUE(LoadedLibraries(recorded.Stderr).contains("libavcodec.so.59") ||
                LoadedLibraries(recorded.Stderr).contains("libavcodec.so.60") ||
                LoadedLibraries(recorded.Stderr).contains("libavcodec.so.61"))
        << recorded.Stderr;
}

// A copy of the recorder, alone or with its module beside it, in a prefix of its own.
struct CopiedRecorder {
    std::string Program;
    std::string Module;
};

CopiedRecorder CopyRecorder(const support::ScratchDir& scratch, bool withModule) {
    namespace fs = std::filesystem;
    CopiedRecorder copy;
    const fs::path bin = scratch.MakeDirectory("prefix/bin");
    copy.Program = (bin / "kalidrome-record").string();
    fs::copy_file(KALIDROME_PROGRAM_DIR "/kalidrome-record", copy.Program);
    const fs::path module = "/kalidrome-video.so";
    const fs::path from = fs::path(KALIDROME_PROGRAM_DIR) / KALIDROME_VIDEO_MODULE_FROM_BIN;
    const fs::path to = bin / KALIDROME_VIDEO_MODULE_FROM_BIN;
    copy.Module = (to.lexically_normal() / "kalidrome-video.so").string();
    if (withModule) {
        fs::create_directories(to);
        fs::copy_file(from.string() + module.string(), copy.Module);
    }
    return copy;
}

// Each way the video cannot be made: no module beside the program, and an FFmpeg library that
// the loader finds first but cannot use (not a library at all; a library of another kind). The
// video is refused with 1 and a line naming the cause before any frame, so no other output is
// made either; the same copy without --video records as ever.
TEST_F(VideoModuleTest, AMissingModuleOrBrokenFfmpegEndsVideoWith1AndLeavesOtherOutputsAlone) {
    support::ScratchDir place;
    struct Case {
        std::string Name;
        bool WithModule;
        std::string FakeLibrary; // the bytes of a fake libavformat, or empty for none
        std::string Cause;
    };
    const std::string module = support::ReadFile(
        KALIDROME_PROGRAM_DIR "/" KALIDROME_VIDEO_MODULE_FROM_BIN "/kalidrome-video.so");
    ASSERT_GT(module.size(), 1000u);
    const Case cases[] = {
        {"no module", false, "", "kalidrome-video.so"},
        {"garbage", true, std::string(8192, 'x'), "libavformat"},
        {"another library", true, module, "LIBAVFORMAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        support::ScratchDir scratch;
        const CopiedRecorder copy = CopyRecorder(scratch, c.WithModule);
        const std::string fake = scratch.MakeDirectory("fake");
        if (!c.FakeLibrary.empty()) {
            scratch.WriteFile("fake/libavformat.so.59", c.FakeLibrary);
            scratch.WriteFile("fake/libavformat.so.60", c.FakeLibrary);
            scratch.WriteFile("fake/libavformat.so.61", c.FakeLibrary);
        }
        support::ProcessOptions options = RecorderOptions(
            {"--frames", "3", "--png", "frames", "--digests", "run.txt", "--video", "run.mkv"});
        options.Argv[0] = copy.Program;
        options.Argv = support::BuiltProgramCommand(options.Argv);
        options.Environment = {{"LD_LIBRARY_PATH", fake}};
        const support::ProcessResult run = support::RunProcess(options);
        EXPECT_EQ(run.ExitStatus, VideoUnavailableStatus) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
        EXPECT_TRUE(run.Stderr.starts_with("kalidrome-record: --video: ")) << run.Stderr;
        EXPECT_NE(run.Stderr.find(c.Cause), std::string::npos) << run.Stderr;
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_EQ(support::FilesIn(scratch_.Path()), std::vector<std::string>{"kalidrome.vrx"});

        options.Argv =
            support::BuiltProgramCommand({copy.Program, "--frames", "3", "--png", "frames",
                                          "--digests", "run.txt", "--gif", "run.gif"});
        const support::ProcessResult other = support::RunProcess(options);
        EXPECT_EQ(other.ExitStatus, 0) << other.Stderr;
        EXPECT_EQ(other.Stderr, "");
        EXPECT_EQ(support::FilesIn(scratch_.PathOf("frames")).size(), 3u);
        EXPECT_EQ(support::ReadFile(scratch_.PathOf("run.txt")).size(), 3u * 19u);
        EXPECT_GT(support::ReadFile(scratch_.PathOf("run.gif")).size(), 1000u);
        std::filesystem::remove_all(scratch_.PathOf("frames"));
        std::filesystem::remove(scratch_.PathOf("run.txt"));
        std::filesystem::remove(scratch_.PathOf("run.gif"));
    }
}

// The module is found from the program's own folder, so a copy of the two in a prefix of its
// own, moved elsewhere after it was made, records video; no library path is involved.
TEST_F(VideoModuleTest, TheModuleIsFoundBesideTheProgramWhereverThePrefixMoves) {
    support::ScratchDir scratch;
    const CopiedRecorder copy = CopyRecorder(scratch, true);
    const std::string moved = scratch.PathOf("moved elsewhere");
    std::filesystem::rename(scratch.PathOf("prefix"), moved);
    support::ProcessOptions options = RecorderOptions({"--frames", "3", "--video", "run.mkv"});
    options.Argv[0] = moved + "/bin/kalidrome-record";
    options.Argv = support::BuiltProgramCommand(options.Argv);
    options.Environment = {{"LD_DEBUG", "files"}};
    const support::ProcessResult run = support::RunProcess(options);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_NE(run.Stderr.find(moved), std::string::npos) << "the moved module was the one loaded";
    EXPECT_EQ(run.Stderr.find(KALIDROME_BUILD_DIR "/"), std::string::npos)
        << "the build's module was not";
    EXPECT_GT(support::ReadFile(scratch_.PathOf("run.mkv")).size(), 1000u);
}

} // namespace

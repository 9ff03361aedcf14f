// The built demo as a user starts it: in a scratch directory, with the shipped mesh or without,
// and with settings it must refuse before anything else happens.
#include "app/mesh_file.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// The built demo loads the shipped mesh, runs, and ends at the first keystroke (standard input
// at its end stands for one) with nothing on standard output.
TEST(ShippedMeshProgram, TheDemoLoadsItAndRuns) {
    support::ScratchDir scratch;
    scratch.WriteFile(app::MeshFileName,
                      support::ReadFile(KALIDROME_SOURCE_DIR "/" + std::string(app::MeshFileName)));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", std::nullopt}};
    options.WorkingDirectory = scratch.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 0) << result.Stdout << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
}

TEST(Kalidrome, HeadlessWithStandardInputAtItsEndRunsOneFrameAndExitsZero) {
    support::ScratchDir dir;
    std::filesystem::copy_file(KALIDROME_SOURCE_DIR "/kalidrome.vrx", dir.PathOf("kalidrome.vrx"));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "headless"}};
    options.WorkingDirectory = dir.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
}

TEST(Kalidrome, RefusesAnUnknownFrontendBeforeAnythingElse) {
    // No mesh file here: the setting is refused before loading would have failed.
    support::ScratchDir dir;
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
    options.Environment = {{"KALIDROME_VIDEO", "hologram"}};
    options.WorkingDirectory = dir.Path();
    const support::ProcessResult result = support::RunProcess(options);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_NE(result.Stderr.find("KALIDROME_VIDEO"), std::string::npos);
    EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
}

TEST(Kalidrome, RefusesABadFrameRateLimit) {
    support::ScratchDir dir;
    for (const char* bad : {"0", "-5", "fast", "12x"}) {
        SCOPED_TRACE(bad);
        support::ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome"};
        options.Environment = {{"KALIDROME_VIDEO", "headless"}, {"KALIDROME_FPS", bad}};
        options.WorkingDirectory = dir.Path();
        const support::ProcessResult result = support::RunProcess(options);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Stderr.find("KALIDROME_FPS"), std::string::npos);
    }
}

} // namespace

// The built demo as a user starts it, in a scratch directory with the shipped mesh.
#include "app/mesh_file.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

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

} // namespace

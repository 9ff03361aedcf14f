// kalidrome-make-mesh: the generator makes the shipped mesh again, byte for byte.
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the mesh generator with its working directory set to the caller's scratch directory, so the
// relative names the tests pass, and the default name, land there and can be read back through the
// same object.
support::ProcessResult RunGenerator(const support::ScratchDir& scratch,
                                    std::vector<std::string> arguments) {
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-make-mesh"};
    options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
    options.WorkingDirectory = scratch.Path();
    return support::RunProcess(options);
}

TEST(MakeMesh, MakesTheShippedMeshAgain) {
    const std::string shipped = support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
    // An empty reference would equal an empty output file, and the comparisons below would then
    // prove nothing.
    ASSERT_FALSE(shipped.empty());
    support::ScratchDir scratch;

    const support::ProcessResult byDefault = RunGenerator(scratch, {});
    ASSERT_EQ(byDefault.ExitStatus, 0) << byDefault.Stderr;
    EXPECT_EQ(support::ReadFile(scratch.PathOf("kalidrome.vrx")), shipped);

    // A different name in the same directory, so the file left by the first run cannot satisfy
    // this check.
    const support::ProcessResult named = RunGenerator(scratch, {"other.vrx"});
    ASSERT_EQ(named.ExitStatus, 0) << named.Stderr;
    EXPECT_EQ(support::ReadFile(scratch.PathOf("other.vrx")), shipped);
}

TEST(MakeMesh, ReportsAFileItCannotWrite) {
    support::ScratchDir scratch;
    // The new scratch directory has no folder called missing, so the output file cannot be created
    // there.
    const support::ProcessResult result = RunGenerator(scratch, {"missing/kalidrome.vrx"});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_NE(result.Stderr.find("cannot write missing/kalidrome.vrx"), std::string::npos)
        << result.Stderr;
    // Two arguments give status 2, distinct from the 1 of a failed write.
    EXPECT_EQ(RunGenerator(scratch, {"a", "b"}).ExitStatus, 2);
}

} // namespace

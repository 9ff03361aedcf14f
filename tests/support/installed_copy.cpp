// The programs as a user installs them: cmake --install of the build into a prefix of the test's.
#include "tests/support/installed_copy.h"

#include "tests/support/background_process.h"

#include <gtest/gtest.h>

namespace support {

ProcessResult RunTool(std::vector<std::string> argv, const std::string& directory,
                      const ProcessOptions& base) {
    // Starts from base so that its other settings survive; Argv and WorkingDirectory are always
    // overwritten below. argv must hold at least the tool's name.
    ProcessOptions options = base;
    const std::string found = FindOnPath(argv[0]);
    if (found.empty()) {
        // ADD_FAILURE marks the test failed but does not stop it, so the caller carries on with a
        // default ProcessResult.
        ADD_FAILURE() << argv[0] << " is not installed (scripts/setup.sh test installs it)";
        return {};
    }
    argv[0] = found;
    options.Argv = argv;
    options.WorkingDirectory = directory;
    return RunProcess(options);
}

bool InstallBuildInto(const std::string& prefix) {
    const ProcessResult installed =
        RunTool({"cmake", "--install", KALIDROME_BUILD_DIR, "--prefix", prefix});
    // EXPECT_EQ rather than ASSERT_EQ, which can only be used in functions returning void; the
    // caller decides from the returned bool whether to go on.
    EXPECT_EQ(installed.ExitStatus, 0) << installed.Stdout << installed.Stderr;
    return installed.ExitStatus == 0;
}

ProcessResult RecordVideo(const std::string& program, const ScratchDir& scratch) {
    scratch.WriteFile("kalidrome.vrx", ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    ProcessOptions options;
    options.Argv = BuiltProgramCommand({program, "--frames", "3", "--video", "run.mkv"});
    // The relative run.mkv resolves against this folder.
    options.WorkingDirectory = scratch.Path();
    return RunProcess(options);
}

} // namespace support

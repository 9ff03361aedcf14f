// A scratch directory holding the shipped mesh, for running kalidrome-record in it. Defined in
// the header because the paths of the source and the built programs are given to the test
// programs, not to the support library.
#pragma once

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {

class RecorderScratch : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string mesh = ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
        ASSERT_FALSE(mesh.empty()) << "the shipped kalidrome.vrx is missing";
        scratch_.WriteFile("kalidrome.vrx", mesh);
    }

    // The options that start kalidrome-record with the arguments in the scratch directory.
    ProcessOptions RecorderOptions(const std::vector<std::string>& arguments) const {
        ProcessOptions options;
        options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record"};
        options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
        options.WorkingDirectory = scratch_.Path();
        return options;
    }

    // Runs kalidrome-record with the arguments there and waits for it.
    ProcessResult Record(const std::vector<std::string>& arguments) {
        return RunProcess(RecorderOptions(arguments));
    }

    ScratchDir scratch_;
};

} // namespace support

// A scratch directory holding the shipped mesh, for running kalidrome-record in it. Defined in
// the header because the paths of the source and the built programs are given to the test
// programs, not to the support library.
#pragma once

#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace support {

// The name the recorder gives frame n among its PNGs.
inline std::string FrameName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", n);
    return name;
}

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

    // Runs a bash script in the scratch directory with kalidrome-record as its "$0", for the
    // redirections, pipes and limits only a shell sets up, and waits for it.
    ProcessResult RecordThroughShell(const std::string& script) {
        ProcessOptions options;
        options.Argv = {"/bin/bash", "-c", script, KALIDROME_BIN_DIR "/kalidrome-record"};
        options.WorkingDirectory = scratch_.Path();
        return RunProcess(options);
    }

    // Frame n of the PNGs in the directory, read back.
    IndexedPng Frame(const std::string& directory, int n) {
        IndexedPng png;
        std::string error;
        EXPECT_TRUE(ReadIndexedPng(scratch_.PathOf(directory + "/" + FrameName(n)), png, &error))
            << error;
        return png;
    }

    ScratchDir scratch_;
};

} // namespace support

// The programs as a user installs them: cmake --install of the build into a prefix of the test's.
#pragma once

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <string>
#include <vector>

namespace support {

// Runs a tool found on PATH (argv[0] its name) in directory (empty: the test's own), with the
// given changes to the environment.
ProcessResult RunTool(std::vector<std::string> argv, const std::string& directory = "",
                      const ProcessOptions& base = {});

// Installs the build into prefix, as cmake --install --prefix does; a failure fails the test
// that asked, with the install's output. Whether it worked.
bool InstallBuildInto(const std::string& prefix);

// Records a three-frame MKV (run.mkv) with the recorder at program, in the scratch folder, which
// is given the shipped mesh first.
ProcessResult RecordVideo(const std::string& program, const ScratchDir& scratch);

} // namespace support

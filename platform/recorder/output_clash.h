// Outputs that would overwrite each other or the mesh, found before the first frame.
#pragma once

#include "platform/recorder/recorder.h"

#include <string>

namespace platform {

// A message naming the clash when two of the outputs name the same file, one names the mesh file
// kalidrome.vrx, one names a frame that --png will write, or one names the PNGs' folder or a
// folder above it (which could never take the file's name); empty when there is none. Files are
// the same when their device and inode agree (through any links), and names of files that do not
// exist yet when their folders' resolved paths and their names agree. /dev/null may be named more
// than once.
std::string FindOutputClash(const RecorderOptions& options);

} // namespace platform

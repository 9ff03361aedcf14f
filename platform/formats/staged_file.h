// Files written under a temporary name beside their final one and renamed into place only when
// complete, so a reader never sees half a file and a failure leaves none behind.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// A file being written: the stream, and the unique twin it writes until it is published.
struct StagedFile {
    std::FILE* Stream = nullptr;
    // The name it will have.
    std::string Path;
    // The temporary twin beside it, Path plus six random characters; empty when Path names
    // something other than a regular file (a terminal, a pipe, /dev/null), which is written
    // directly because there is nothing to rename over it.
    std::string Twin;
};

// Creates a new twin of path in the same directory, never one of an existing file, with the
// permissions a newly created file gets (0666 less the umask), and opens it for writing. False,
// with the reason in *error when given, if it cannot be created.
bool OpenStagedFile(const std::string& path, StagedFile& file, std::string* error);

// Flushes and closes the stream, then renames the twin to the path. On any failure the twin is
// removed and false returned, with the first reason in *error when given. The file is closed
// either way.
bool PublishStagedFile(StagedFile& file, std::string* error);

// Closes the stream and removes the twin: the file is abandoned. Does nothing to a closed file.
void DiscardStagedFile(StagedFile& file);

} // namespace platform

// Files written under a temporary name beside their final one and renamed into place only when
// complete, so a reader never sees half a file and a failure leaves none behind.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens the temporary twin of path for writing. nullptr, with the reason in *error when given, if
// it cannot be created.
std::FILE* OpenStagedFile(const std::string& path, std::string* error);

// Flushes and closes the stream, then renames the twin to path. On any failure the twin is
// removed and false returned, with the first reason in *error when given.
bool PublishStagedFile(std::FILE* out, const std::string& path, std::string* error);

// Closes the stream and removes the twin: the file is abandoned.
void DiscardStagedFile(std::FILE* out, const std::string& path);

} // namespace platform

// Files written under a temporary name beside their final one and renamed into place only when
// complete.
#include "platform/staged_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The suffix keeps the twin in path's own directory, where a rename can replace the final file in
// one step. Publishing and discarding work the name out again, so they need the same path as the
// open.
std::string TwinOf(const std::string& path) {
    return path + ".tmp";
}

void SetError(std::string* error, int errorNumber) {
    if (error != nullptr) {
        *error = std::strerror(errorNumber);
    }
}

} // namespace

std::FILE* OpenStagedFile(const std::string& path, std::string* error) {
    const std::string twin = TwinOf(path);
    // O_TRUNC empties a twin left behind by an interrupted run.
    const int fd = ::open(twin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, errno);
        return nullptr;
    }
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        SetError(error, errno);
        ::close(fd);
        ::unlink(twin.c_str());
    }
    return out;
}

bool PublishStagedFile(std::FILE* out, const std::string& path, std::string* error) {
    const std::string twin = TwinOf(path);
    const bool flushed = std::fflush(out) == 0 && std::ferror(out) == 0;
    // Saved at once, because fclose can overwrite errno. The stream is closed even after a failed
    // flush, so the caller must not use it again whatever the result.
    const int flushErrno = errno;
    const bool closed = std::fclose(out) == 0;
    const int closeErrno = errno;
    if (!flushed || !closed) {
        SetError(error, !flushed ? flushErrno : closeErrno);
        ::unlink(twin.c_str());
        return false;
    }
    // Until this call succeeds, an earlier file at path is untouched.
    if (std::rename(twin.c_str(), path.c_str()) != 0) {
        SetError(error, errno);
        ::unlink(twin.c_str());
        return false;
    }
    return true;
}

void DiscardStagedFile(std::FILE* out, const std::string& path) {
    std::fclose(out);
    ::unlink(TwinOf(path).c_str());
}

} // namespace platform

// Files written under a unique temporary name beside their final one and renamed into place only
// when complete.
#include "platform/formats/staged_file.h"

#include "platform/formats/writer_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char TwinSuffix[] = ".XXXXXX";
constexpr mode_t NewFileMode = 0666;

// The umask can only be read by setting it and putting it back, which would race with any other
// thread creating a file; so it is read once, while the program is still starting up and has no
// other thread.
const mode_t ProcessUmask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

// Whether path names an existing file that is not a regular one, such as a device or a pipe.
bool NamesNonRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool OpenDirectly(StagedFile& file, std::string* error) {
    file.Stream = std::fopen(file.Path.c_str(), "wb");
    if (file.Stream == nullptr) {
        SetError(error, std::strerror(errno));
        return false;
    }
    return true;
}

// Closes the stream; the first failure, of the flush or of the close, is the one reported.
bool CloseStream(StagedFile& file, std::string* error) {
    errno = 0;
    const bool flushed = std::fflush(file.Stream) == 0 && std::ferror(file.Stream) == 0;
    const int flushErrno = errno != 0 ? errno : EIO;
    const bool closed = std::fclose(file.Stream) == 0;
    const int closeErrno = errno;
    file.Stream = nullptr;
    if (!flushed || !closed) {
        SetError(error, std::strerror(!flushed ? flushErrno : closeErrno));
        return false;
    }
    return true;
}

void RemoveTwin(StagedFile& file) {
    if (!file.Twin.empty()) {
        ::unlink(file.Twin.c_str());
        file.Twin.clear();
    }
}

} // namespace

bool OpenStagedFile(const std::string& path, StagedFile& file, std::string* error) {
    DiscardStagedFile(file);
    file.Path = path;
    file.Twin.clear();
    if (NamesNonRegularFile(path)) {
        return OpenDirectly(file, error);
    }
    std::string twin = path + TwinSuffix;
    const int fd = ::mkostemp(twin.data(), O_CLOEXEC);
    if (fd < 0) {
        SetError(error, std::strerror(errno));
        return false;
    }
    // mkostemp makes the twin private to its owner; the published file is shared as any other.
    if (::fchmod(fd, NewFileMode & ~ProcessUmask) != 0) {
        SetError(error, std::strerror(errno));
        ::close(fd);
        ::unlink(twin.c_str());
        return false;
    }
    file.Stream = ::fdopen(fd, "wb");
    if (file.Stream == nullptr) {
        SetError(error, std::strerror(errno));
        ::close(fd);
        ::unlink(twin.c_str());
        return false;
    }
    file.Twin = std::move(twin);
    return true;
}

bool PublishStagedFile(StagedFile& file, std::string* error) {
    if (file.Stream == nullptr) {
        SetError(error, std::strerror(EBADF));
        return false;
    }
    if (!CloseStream(file, error)) {
        RemoveTwin(file);
        return false;
    }
    if (!file.Twin.empty() && std::rename(file.Twin.c_str(), file.Path.c_str()) != 0) {
        SetError(error, std::strerror(errno));
        RemoveTwin(file);
        return false;
    }
    file.Twin.clear();
    return true;
}

void DiscardStagedFile(StagedFile& file) {
    if (file.Stream != nullptr) {
        std::fclose(file.Stream);
        file.Stream = nullptr;
    }
    RemoveTwin(file);
}

} // namespace platform

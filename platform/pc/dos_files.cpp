// DOS file services: open an existing file read-only, read it forward, close it.
#include "platform/pc/dos_files.h"

#include "platform/pc/pc.h"
#include "platform/pc/stop_request.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// How long a read waits for data before it looks for a stop again.
constexpr int StopCheckMilliseconds = 50;

// A DOS program has a small table of file handles; this one holds the host's descriptors, which
// serve as the handles themselves.
constexpr size_t HandleCount = 32;
constexpr int NoDescriptor = -1;

std::array<int, HandleCount> OpenDescriptors = [] {
    std::array<int, HandleCount> table{};
    table.fill(NoDescriptor);
    return table;
}();

int* FindSlot(int descriptor) {
    for (int& slot : OpenDescriptors) {
        if (slot == descriptor) {
            return &slot;
        }
    }
    return nullptr;
}

// DOS reports a missing directory on the way to the file as "path not found" and a missing file
// in an existing directory as "file not found"; the host says ENOENT to both.
uint16_t MissingFileError(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        return DosFileNotFound;
    }
    const std::string directory(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return DosPathNotFound;
    }
    return DosFileNotFound;
}

// The DOS number for a failure of the host, where DOS has one; otherwise the host's own.
uint16_t DosError(int error) {
    switch (error) {
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosNoHandleFree;
    case EACCES:
    case EPERM:
    case EISDIR:
        return DosAccessDenied;
    case EBADF:
        return DosInvalidHandle;
    case ENOMEM:
        return DosNotEnoughMemory;
    case EROFS:
        return DosWriteProtected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return DosDriveNotReady;
    case EIO:
        return DosReadFault;
    default:
        return static_cast<uint16_t>(error);
    }
}

FailedOpen LastFailure;

// Keeps the failure for LastFailedOpen and hands its error on.
uint16_t OpenFailed(const char* name, uint16_t error) {
    LastFailure.Name = name;
    LastFailure.Error = error;
    return error;
}

// A named pipe opened without blocking reads as an empty file until its writer arrives, where the
// blocking open would have waited for it: so wait here, in steps short enough to see a stop.
void WaitForWriter(int descriptor) {
    for (;;) {
        if (StopSignal() != 0) {
            EndStoppedRun();
        }
        pollfd ready{descriptor, POLLIN, 0};
        if (poll(&ready, 1, StopCheckMilliseconds) > 0) {
            return;
        }
    }
}

} // namespace

const FailedOpen& LastFailedOpen() {
    return LastFailure;
}

uint16_t DosOpenReadOnly(const char* name, uint16_t& handle) {
    handle = 0;
    int descriptor = -1;
    do {
        // Non-blocking, so a named pipe without a writer cannot hold the program where no stop
        // is seen: it waits for its writer in WaitForWriter, and for data in DosRead.
        descriptor = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        return OpenFailed(name, error == ENOENT ? MissingFileError(name) : DosError(error));
    }
    // The host opens a directory for reading; DOS refuses it as access denied.
    struct stat info {};
    const bool isDirectory = fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
    int* slot = FindSlot(NoDescriptor);
    if (isDirectory || slot == nullptr || descriptor > UINT16_MAX) {
        close(descriptor);
        return OpenFailed(name, isDirectory ? DosAccessDenied : DosNoHandleFree);
    }
    *slot = descriptor;
    handle = static_cast<uint16_t>(descriptor);
    if (S_ISFIFO(info.st_mode)) {
        WaitForWriter(descriptor);
    }
    return 0;
}

uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& bytesRead) {
    bytesRead = 0;
    if (FindSlot(handle) == nullptr) {
        return DosInvalidHandle;
    }
    // DOS delivers the whole count unless the file ends first; the host may deliver less. A stop
    // asked for meanwhile ends the run here, since a pipe may never deliver at all and an endless
    // one would keep the loader from ever reaching the frame loop, where stops are seen.
    while (bytesRead < count) {
        if (StopSignal() != 0) {
            EndStoppedRun();
        }
        const ssize_t got =
            read(handle, buffer + bytesRead, static_cast<size_t>(count - bytesRead));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{handle, POLLIN, 0};
            poll(&ready, 1, StopCheckMilliseconds);
            continue;
        }
        if (got < 0) {
            return DosError(errno);
        }
        if (got == 0) {
            break;
        }
        bytesRead = static_cast<uint16_t>(bytesRead + got);
    }
    return 0;
}

uint16_t DosClose(uint16_t handle) {
    int* slot = FindSlot(handle);
    if (slot == nullptr) {
        return DosInvalidHandle;
    }
    *slot = NoDescriptor;
    // After an interrupted close the descriptor is gone on Linux; retrying could close another.
    if (close(handle) != 0 && errno != EINTR) {
        return DosError(errno);
    }
    return 0;
}

void CloseAllDosFiles() {
    for (int& slot : OpenDescriptors) {
        if (slot != NoDescriptor) {
            close(slot);
            slot = NoDescriptor;
        }
    }
}

} // namespace platform

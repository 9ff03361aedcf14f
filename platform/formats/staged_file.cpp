// Files written as unnamed files in their folder and linked in under their name when complete.
#include "platform/formats/staged_file.h"

#include "platform/formats/writer_error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t NewFileMode = 0666;
constexpr int MostLinks = 40;
constexpr int ReaderWaitMilliseconds = 50;

void SetErrno(std::string* error, int errorNumber) {
    SetError(error, std::strerror(errorNumber));
}

// The umask can only be read by setting it and putting it back, which would race with any other
// thread creating a file; so it is read once, while the program is still starting up and has no
// other thread.
const mode_t ProcessUmask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char TwinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t TwinRandomLength = 6;

// The start of the names of NAME's twins: ".NAME.kalidrome-", hidden beside it, or, where that and
// the six random characters after it would be longer than a name may be, ".kalidrome-" with the
// FNV-1a digest of NAME in 16 hex digits and a "-". Only this file makes names of this form, so a
// name of exactly this form is known to be a twin.
std::string TwinPrefix(std::string_view base) {
    std::string prefix;
    prefix.reserve(base.size() + 12);
    prefix.append(".").append(base).append(".kalidrome-");
    if (prefix.size() + TwinRandomLength <= NAME_MAX) {
        return prefix;
    }
    uint64_t hash = 0xcbf29ce484222325;
    for (const char c : base) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, hash);
    return std::string(".kalidrome-") + digits + "-";
}

bool IsTwinName(std::string_view name, std::string_view prefix) {
    return name.size() == prefix.size() + TwinRandomLength && name.starts_with(prefix) &&
           name.substr(prefix.size()).find_first_not_of(TwinLetters) == std::string_view::npos;
}

// A name for a twin of path, beside it, that no file is likely to have.
std::string TemporaryNameBeside(const std::string& path) {
    unsigned char random[TwinRandomLength] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto fallback =
            static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        std::memcpy(random, &fallback, std::min(sizeof random, sizeof fallback));
    }
    const size_t slash = path.rfind('/');
    std::string name = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    name += TwinPrefix(BaseOf(path));
    for (const unsigned char r : random) {
        name += TwinLetters[r % (sizeof TwinLetters - 1)];
    }
    return name;
}

// Removes the twin name in the folder when no writer holds it: a regular file of this user's
// with one link, some permission bits (a twin just made has none until its writer holds its lock)
// and a lock that can be taken, since every writer keeps one on its twin until the twin has its
// name or is gone. Links are never followed, and the name is removed only while it still names
// the very file that was found free.
void RemoveIfStale(int folder, const std::string& name) {
    struct stat seen {};
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1 ||
        (seen.st_mode & 07777) == 0) {
        return;
    }
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat held {};
    if (::fstat(fd, &held) == 0 && held.st_dev == seen.st_dev && held.st_ino == seen.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now {};
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    ::close(fd);
}

// Removes, in the folder, the stale twins among the names that isTwin accepts.
template <typename Accept> void RemoveStaleTwinsWhere(const std::string& folder, Accept isTwin) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* listing = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    std::vector<std::string> twins;
    if (listing != nullptr) {
        while (const dirent* entry = ::readdir(listing)) {
            if (isTwin(std::string_view(entry->d_name))) {
                twins.emplace_back(entry->d_name);
            }
        }
        ::closedir(listing);
    }
    for (const std::string& twin : twins) {
        RemoveIfStale(fd, twin);
    }
    ::close(fd);
}

// A pipe, device or socket that a reader holds open but no longer reads from would keep a
// blocking write waiting for ever, and no stop signal ends that wait, since the handlers restart
// the call. So the stream writes through WriteWithoutStalling, which waits for room in short
// steps and asks stop between them. A descriptor this process opened itself stays non-blocking;
// one it was given (its standard output) shares its open file with other processes, so its
// blocking mode stays as it is, and each write waits for room first and writes no more than a
// pipe takes at once when it has room (PIPE_BUF), which then never blocks.
struct DirectWriter {
    int Fd = -1;
    bool Own = false;
    StopAsked Stop = nullptr;
    std::shared_ptr<bool> Stopped;
};

ssize_t WriteWithoutStalling(void* cookie, const char* bytes, size_t size) {
    auto* writer = static_cast<DirectWriter*>(cookie);
    size_t done = 0;
    while (done < size) {
        pollfd room{writer->Fd, POLLOUT, 0};
        if (writer->Own || ::poll(&room, 1, 0) != 0) {
            const size_t most = writer->Own ? size - done : std::min<size_t>(size - done, PIPE_BUF);
            const ssize_t written = ::write(writer->Fd, bytes + done, most);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
        }
        if (writer->Stop != nullptr && writer->Stop()) {
            *writer->Stopped = true;
            errno = EINTR;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        ::poll(&room, 1, ReaderWaitMilliseconds);
    }
    return static_cast<ssize_t>(done);
}

int CloseDirectWriter(void* cookie) {
    auto* writer = static_cast<DirectWriter*>(cookie);
    const int closed = ::close(writer->Fd);
    delete writer;
    return closed;
}

// The stream of a descriptor that is written as it goes: a regular file's plain, anything else's
// through WriteWithoutStalling. The descriptor is closed with the stream, or here on failure.
bool OpenDirectStream(int fd, bool own, StopAsked stop, StagedFile& file, std::string* error) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        file.Stream = ::fdopen(fd, "wb");
    } else {
        file.WritingStopped = std::make_shared<bool>(false);
        auto* writer = new DirectWriter{fd, own, stop, file.WritingStopped};
        file.Stream = ::fopencookie(
            writer, "wb",
            cookie_io_functions_t{nullptr, WriteWithoutStalling, nullptr, CloseDirectWriter});
        if (file.Stream == nullptr) {
            delete writer;
        }
    }
    if (file.Stream == nullptr) {
        SetErrno(error, errno);
        ::close(fd);
        return false;
    }
    file.Descriptor = fd;
    file.Way = Staging::Direct;
    return true;
}

// The descriptors open when the process started, in /proc/self/fd's order, once noted.
std::optional<std::vector<int>> StartingDescriptors;

bool WasOpenAtStart(int fd) {
    return !StartingDescriptors ||
           std::find(StartingDescriptors->begin(), StartingDescriptors->end(), fd) !=
               StartingDescriptors->end();
}

bool OpenDescriptor(int fd, StagedFile& file, std::string* error, StopAsked stop) {
    if (!WasOpenAtStart(fd)) {
        SetErrno(error, EBADF);
        return false;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        SetErrno(error, errno);
        return false;
    }
    return OpenDirectStream(copy, false, stop, file, error);
}

enum class DirectOpen { Opened, Failed, NowRegular };

// An existing device or named pipe, written as it is. A named pipe's open for writing waits for a
// reader, which may never come, and no stop signal ends that wait, since the handlers restart the
// call; so it is opened without waiting, tried again every ReaderWaitMilliseconds while stop lets
// it, and kept non-blocking once open, for its writes to wait the same way. O_NOCTTY keeps a
// terminal written to from becoming the process's controlling terminal. A name that has
// meanwhile become a regular file is closed again, for the caller to stage.
DirectOpen OpenDirectly(StagedFile& file, std::string* error, StopAsked stop) {
    int fd = -1;
    while ((fd = ::open(file.Path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0) {
        const int problem = errno;
        struct stat status {};
        const bool pipe = ::stat(file.Path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
        if (problem == ENXIO && pipe) {
            if (stop != nullptr && stop()) {
                SetError(error, "stopped while waiting for a reader");
                return DirectOpen::Failed;
            }
            ::poll(nullptr, 0, ReaderWaitMilliseconds);
        } else if (problem != EINTR) {
            SetErrno(error, problem);
            return DirectOpen::Failed;
        }
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        ::close(fd);
        return DirectOpen::NowRegular;
    }
    return OpenDirectStream(fd, true, stop, file, error) ? DirectOpen::Opened : DirectOpen::Failed;
}

// The new file takes the permissions and, where allowed, the owner of the one it replaces; a
// process that may not give the file away keeps it as its own.
bool TakeOverAttributes(int fd, const StagedFile& file, std::string* error) {
    if (!file.Replaces) {
        return true;
    }
    if (::fchown(fd, file.Owner, file.Group) != 0) {
        // Keeping the group alone may still be allowed.
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), file.Group);
    }
    if (::fchmod(fd, file.Mode) != 0) {
        SetErrno(error, errno);
        return false;
    }
    return true;
}

// A unique twin beside the name, for file systems that cannot make an unnamed file. It is made
// with no permission bits and given them only once its writer holds its lock, so that a run
// cleaning up after killed ones never takes a twin in the making for a stale one. (A lock the
// file system refuses leaves the twin one that no clean-up removes.)
int CreateTwin(StagedFile& file, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string twin = TemporaryNameBeside(file.Path);
        const int fd = ::open(twin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            SetErrno(error, errno);
            return -1;
        }
        [[maybe_unused]] const int locked = ::flock(fd, LOCK_EX);
        if (::fchmod(fd, NewFileMode & ~ProcessUmask) != 0) {
            SetErrno(error, errno);
            ::unlink(twin.c_str());
            ::close(fd);
            return -1;
        }
        file.Twin = std::move(twin);
        file.Way = Staging::Twin;
        return fd;
    }
    SetErrno(error, EEXIST);
    return -1;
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
        SetErrno(error, !flushed ? flushErrno : closeErrno);
        return false;
    }
    return true;
}

// Links the unnamed file in under its name. A name that is taken is replaced in one step: the file
// is linked under a temporary name beside it, which is then renamed over it.
// Gives the unnamed file behind fd the name, which must be free; 0, or the errno of the failure
// (EEXIST where the name is taken).
int LinkDescriptor(int fd, const std::string& name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    // Without /proc the descriptor itself may be linked, by a process allowed to.
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
        ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return errno;
}

bool LinkUnnamed(int fd, const std::string& path, std::string* error) {
    const auto link = [fd](const std::string& name) { return LinkDescriptor(fd, name); };
    int problem = link(path);
    if (problem == 0) {
        return true;
    }
    for (int attempt = 0; problem == EEXIST && attempt < 100; ++attempt) {
        const std::string temporary = TemporaryNameBeside(path);
        problem = link(temporary);
        if (problem == 0) {
            if (std::rename(temporary.c_str(), path.c_str()) == 0) {
                return true;
            }
            problem = errno;
            ::unlink(temporary.c_str());
        }
    }
    SetErrno(error, problem);
    return false;
}

} // namespace

std::optional<int> DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.starts_with(prefix) && path.size() > prefix.size()) {
            const char* begin = path.data() + prefix.size();
            const char* end = path.data() + path.size();
            int fd = -1;
            const auto [stop, problem] = std::from_chars(begin, end, fd);
            if (problem == std::errc{} && stop == end && *begin != '-' && *begin != '+') {
                return fd;
            }
        }
    }
    return std::nullopt;
}

void NoteStartingDescriptors() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return; // no way to tell: every descriptor is taken as given
    }
    const int own = ::dirfd(folder);
    std::vector<int> open;
    while (const dirent* entry = ::readdir(folder)) {
        const char* begin = entry->d_name;
        const char* end = begin + std::strlen(begin);
        int fd = -1;
        const auto [stop, problem] = std::from_chars(begin, end, fd);
        if (problem == std::errc{} && stop == end && fd != own) {
            open.push_back(fd);
        }
    }
    ::closedir(folder);
    StartingDescriptors = std::move(open);
}

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int i = 0; i < MostLinks && !DescriptorNamed(current); ++i) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            break;
        }
        target.resize(static_cast<size_t>(length));
        current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    return current;
}

bool OpenStagedFile(const std::string& path, StagedFile& file, std::string* error, StopAsked stop) {
    DiscardStagedFile(file);
    file = StagedFile{};
    file.Path = FollowLinks(path);
    if (const std::optional<int> fd = DescriptorNamed(file.Path)) {
        return OpenDescriptor(*fd, file, error, stop);
    }
    // Still a link after every step followed: a loop, or a chain longer than the system follows.
    // It names no file to write through to, and the link itself is the user's, never replaced.
    struct stat link {};
    if (::lstat(file.Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        struct stat target {};
        SetErrno(error, ::stat(path.c_str(), &target) != 0 ? errno : ELOOP);
        return false;
    }
    struct stat status {};
    bool exists = ::stat(file.Path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        const DirectOpen opened = OpenDirectly(file, error, stop);
        if (opened != DirectOpen::NowRegular) {
            return opened == DirectOpen::Opened;
        }
        exists = ::stat(file.Path.c_str(), &status) == 0;
    }
    if (exists) {
        if (!S_ISREG(status.st_mode)) {
            SetErrno(error, EAGAIN);
            return false;
        }
        file.Replaces = true;
        file.Mode = status.st_mode & 0777;
        file.Owner = status.st_uid;
        file.Group = status.st_gid;
    }
    int fd = ::open(FolderOf(file.Path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, NewFileMode);
    if (fd >= 0) {
        // Locked as a twin is: the name it may be linked under for a moment, to replace a file,
        // is a twin's, and must not be taken for a stale one.
        [[maybe_unused]] const int locked = ::flock(fd, LOCK_EX);
        file.Way = Staging::Unnamed;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        fd = CreateTwin(file, error);
        if (fd < 0) {
            return false;
        }
    } else {
        SetErrno(error, errno);
        return false;
    }
    if (!TakeOverAttributes(fd, file, error)) {
        ::close(fd);
        DiscardStagedFile(file);
        return false;
    }
    file.Stream = ::fdopen(fd, "wb");
    if (file.Stream == nullptr) {
        SetErrno(error, errno);
        ::close(fd);
        DiscardStagedFile(file);
        return false;
    }
    file.Descriptor = fd;
    return true;
}

bool PublishStagedFile(StagedFile& file, std::string* error) {
    if (file.Stream == nullptr) {
        SetErrno(error, EBADF);
        return false;
    }
    switch (file.Way) {
    case Staging::Direct:
        return CloseStream(file, error);
    case Staging::Twin: {
        // Renamed while its descriptor, and so its lock, is held: an unlocked twin is a stale one.
        errno = 0;
        if (std::fflush(file.Stream) != 0 || std::ferror(file.Stream) != 0) {
            SetErrno(error, errno != 0 ? errno : EIO);
            DiscardStagedFile(file);
            return false;
        }
        if (std::rename(file.Twin.c_str(), file.Path.c_str()) != 0) {
            SetErrno(error, errno);
            DiscardStagedFile(file);
            return false;
        }
        file.Twin.clear();
        const bool closed = std::fclose(file.Stream) == 0;
        const int closeErrno = errno;
        file.Stream = nullptr;
        if (!closed) {
            SetErrno(error, closeErrno);
        }
        return closed;
    }
    case Staging::Unnamed: {
        // The file is linked while its descriptor is open, after everything is flushed to it.
        errno = 0;
        if (std::fflush(file.Stream) != 0 || std::ferror(file.Stream) != 0) {
            SetErrno(error, errno != 0 ? errno : EIO);
            DiscardStagedFile(file);
            return false;
        }
        const bool linked = LinkUnnamed(::fileno(file.Stream), file.Path, error);
        const bool closed = std::fclose(file.Stream) == 0;
        const int closeErrno = errno;
        file.Stream = nullptr;
        if (linked && !closed) {
            SetErrno(error, closeErrno);
        }
        return linked && closed;
    }
    }
    return false;
}

bool OpenUnnamedFileIn(const std::string& folder, StagedFile& file, std::string* error) {
    DiscardStagedFile(file);
    file = StagedFile{};
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, NewFileMode);
    if (fd >= 0) {
        file.Way = Staging::Unnamed;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        file.Path = folder + "/.kalidrome";
        fd = CreateTwin(file, error);
        if (fd < 0) {
            return false;
        }
    } else {
        SetErrno(error, errno);
        return false;
    }
    file.Stream = ::fdopen(fd, "wb");
    if (file.Stream == nullptr) {
        SetErrno(error, errno);
        ::close(fd);
        DiscardStagedFile(file);
        return false;
    }
    file.Descriptor = fd;
    return true;
}

NewName PublishStagedFileAsNew(StagedFile& file, const std::string& path, std::string* error) {
    if (file.Stream == nullptr || file.Way == Staging::Direct) {
        SetErrno(error, EBADF);
        DiscardStagedFile(file);
        return NewName::Failed;
    }
    errno = 0;
    if (std::fflush(file.Stream) != 0 || std::ferror(file.Stream) != 0) {
        SetErrno(error, errno != 0 ? errno : EIO);
        DiscardStagedFile(file);
        return NewName::Failed;
    }
    // link() never replaces a file, unlike rename(): a name taken meanwhile is reported as taken.
    const int problem = file.Way == Staging::Unnamed
                            ? LinkDescriptor(::fileno(file.Stream), path)
                            : (::link(file.Twin.c_str(), path.c_str()) == 0 ? 0 : errno);
    if (problem == EEXIST) {
        return NewName::Taken;
    }
    if (problem != 0) {
        SetErrno(error, problem);
        DiscardStagedFile(file);
        return NewName::Failed;
    }
    const bool closed = std::fclose(file.Stream) == 0;
    const int closeErrno = errno;
    file.Stream = nullptr;
    // The twin's temporary name goes; the file keeps the one it was given.
    DiscardStagedFile(file);
    if (!closed) {
        // Whatever the close found wrong, the file under the name is not known to be whole.
        ::unlink(path.c_str());
        SetErrno(error, closeErrno);
        return NewName::Failed;
    }
    file.Path = path;
    return NewName::Published;
}

bool WritingWasStopped(const StagedFile& file) {
    return file.WritingStopped != nullptr && *file.WritingStopped;
}

void DiscardStagedFile(StagedFile& file) {
    // The twin goes while its lock is held, so no clean-up can meanwhile take it for its own.
    if (!file.Twin.empty()) {
        ::unlink(file.Twin.c_str());
        file.Twin.clear();
    }
    if (file.Stream != nullptr) {
        std::fclose(file.Stream);
        file.Stream = nullptr;
    }
}

void RemoveStaleTwinsOf(const std::string& path) {
    const std::string followed = FollowLinks(path);
    if (DescriptorNamed(followed)) {
        return;
    }
    const std::string prefix = TwinPrefix(BaseOf(followed));
    RemoveStaleTwinsWhere(FolderOf(followed),
                          [&](std::string_view name) { return IsTwinName(name, prefix); });
}

void RemoveStaleTwinsIn(const std::string& folder, bool (*belongs)(std::string_view name)) {
    constexpr std::string_view Mark = ".kalidrome-";
    RemoveStaleTwinsWhere(folder, [&](std::string_view name) {
        if (name.size() < 1 + Mark.size() + TwinRandomLength || !name.starts_with('.')) {
            return false;
        }
        const std::string_view base =
            name.substr(1, name.size() - 1 - Mark.size() - TwinRandomLength);
        return belongs(base) && IsTwinName(name, TwinPrefix(base));
    });
}

} // namespace platform

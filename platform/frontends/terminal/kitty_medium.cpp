// Handing kitty the picture's pixels through shared memory or a temporary file, one object for
// each handover at a time, removed on every way out.
//
// Both are removed by their path in the file system, with unlink, which a signal handler may
// call: glibc keeps POSIX shared memory objects as files in /dev/shm, and an object is handed
// over only after its file was found there.
#include "platform/frontends/terminal/kitty_medium.h"

#include "platform/frontends/terminal/base64.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char SharedMemoryFolder[] = "/dev/shm";
constexpr char NameStem[] = "kalidrome-tty-graphics-protocol";

// Room for a temporary folder's path and the name; a longer TMPDIR falls back to /tmp.
constexpr size_t PathRoom = 512;

struct Slot {
    char Path[PathRoom] = {};
    // Set once Path is whole and the object may exist; what a handler reads.
    std::atomic<bool> Used{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may not take a lock");

std::array<Slot, 3> Slots;
unsigned Serial = 0;

Slot& SlotOf(KittyHandover handover) {
    return Slots[static_cast<size_t>(handover)];
}

// Every signal held while a slot changes, so no handler sees it half written.
class AllSignalsHeld {
public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~AllSignalsHeld() {
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

private:
    sigset_t before_{};
};

bool WriteWhole(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The temporary folder: TMPDIR when it is an absolute path that leaves room, else /tmp.
std::string_view TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] == '/' && std::strlen(dir) < PathRoom - 64) {
        return dir;
    }
    return "/tmp";
}

} // namespace

std::string_view KittyMediumKey(KittyMedium medium) {
    switch (medium) {
    case KittyMedium::SharedMemory:
        return "s";
    case KittyMedium::TemporaryFile:
        return "t";
    case KittyMedium::Direct:
        break;
    }
    return "d";
}

bool HandOverToKitty(KittyHandover handover, KittyMedium medium, const uint8_t* bytes, size_t size,
                     std::string& payload) {
    if (medium == KittyMedium::Direct) {
        return false;
    }
    Slot& slot = SlotOf(handover);
    // The path in the file system; the name sent is the object's name (the path past
    // /dev/shm) for shared memory, the path itself for a file.
    char path[PathRoom];
    const unsigned serial = ++Serial;
    const std::string_view folder = medium == KittyMedium::SharedMemory
                                        ? std::string_view(SharedMemoryFolder)
                                        : TemporaryFolder();
    std::snprintf(path, sizeof path, "%.*s/%s-%ld-%u", static_cast<int>(folder.size()),
                  folder.data(), NameStem, static_cast<long>(getpid()), serial);
    const char* name = medium == KittyMedium::SharedMemory ? path + folder.size() : path;
    {
        AllSignalsHeld held;
        if (slot.Used.load()) {
            return false;
        }
        std::memcpy(slot.Path, path, sizeof path);
        slot.Used.store(true);
    }
    int fd = -1;
    if (medium == KittyMedium::SharedMemory) {
        fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    } else {
        fd = open(path, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    struct stat where {};
    const bool made = fd >= 0;
    bool whole = made && WriteWhole(fd, bytes, size);
    if (made) {
        close(fd);
    }
    // Shared memory elsewhere than in /dev/shm could not be removed by a signal's handler.
    whole = whole && stat(path, &where) == 0 && S_ISREG(where.st_mode);
    if (!whole) {
        AllSignalsHeld held;
        if (made) {
            medium == KittyMedium::SharedMemory ? shm_unlink(name) : unlink(path);
        }
        slot.Used.store(false);
        return false;
    }
    payload.clear();
    AppendBase64(payload, reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    return true;
}

bool KittyHandoverGone(KittyHandover handover) {
    Slot& slot = SlotOf(handover);
    AllSignalsHeld held;
    if (!slot.Used.load()) {
        return true;
    }
    if (access(slot.Path, F_OK) != 0 && errno == ENOENT) {
        slot.Used.store(false);
        return true;
    }
    return false;
}

void RemoveKittyHandover(KittyHandover handover) {
    Slot& slot = SlotOf(handover);
    AllSignalsHeld held;
    if (slot.Used.load()) {
        unlink(slot.Path);
        slot.Used.store(false);
    }
}

void RemoveAllKittyHandovers() {
    for (Slot& slot : Slots) {
        if (slot.Used.exchange(false)) {
            unlink(slot.Path);
        }
    }
}

} // namespace platform

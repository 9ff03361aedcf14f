// Finding and reading the demo's settings file, refusing what is no settings file.
#include "platform/launch/settings_file.h"

#include "platform/pc/quoted_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view FileInFolder = "/kalidrome/kalidrome.conf";
constexpr std::string_view ByteOrderMark = "\xef\xbb\xbf";

// A base folder from the environment, or nothing where it is unset, empty or relative.
std::optional<std::string> AbsoluteFolder(const Environment& environment, const char* name) {
    const char* value = environment(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    std::string folder = value;
    // "/home/ada/" and "/home/ada" are one folder, and the root becomes "" before the join.
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string_view Trimmed(std::string_view text);

// A value up to the comment after it: a '#' at its start or after a blank begins one, so a line
// may explain itself (fps = 60  # smooth on this display) and no value's own '#' is lost.
std::string_view WithoutComment(std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '#' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
            return Trimmed(value.substr(0, i));
        }
    }
    return Trimmed(value);
}

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One line's entry, or its problem; a line that holds no setting leaves both empty.
std::string ReadLine(std::string_view line, uint32_t number, const std::string& path,
                     std::vector<SettingsEntry>& entries) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.find('\0') != std::string_view::npos) {
        return AtLine(path, number) + "holds a NUL byte; a settings file is text";
    }
    const std::string_view text = Trimmed(line);
    if (text.empty() || text.front() == '#') {
        return {};
    }
    if (text.size() > SettingsLineLimit) {
        return AtLine(path, number) + "the line is " + std::to_string(text.size()) +
               " bytes long, more than any setting takes (" + std::to_string(SettingsLineLimit) +
               " at most)";
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return AtLine(path, number) + QuotedForMessage(text) +
               " is not a setting; write it as key = value";
    }
    const std::string_view key = Trimmed(text.substr(0, equals));
    if (key.empty()) {
        return AtLine(path, number) + "no key before '='; write the setting as key = value";
    }
    entries.push_back(
        {std::string(key), std::string(WithoutComment(text.substr(equals + 1))), number});
    return {};
}

// The problem of a path that cannot be read, in the words other messages use for files.
std::string CannotRead(const std::string& path, const std::string& why) {
    return "cannot read the settings file " + QuotedForMessage(path) + ": " + why;
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "it is a folder";
    }
    if (S_ISFIFO(mode)) {
        return "it is a named pipe (only a regular file is read)";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket (only a regular file is read)";
    }
    return "it is a device (only a regular file is read)";
}

// A regular file is read blocking again: a network or FUSE file system may otherwise answer a
// read that must wait with EAGAIN.
bool ReadBlocking(int fd, int& error) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Reads the open file up to one byte past the limit, so a file too large is told apart from one
// exactly at it, even when it grows while it is read.
bool ReadUpToLimit(int fd, std::string& text, int& error) {
    text.resize(SettingsFileLimit + 1);
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = read(fd, text.data() + have, text.size() - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        have += static_cast<size_t>(got);
    }
    text.resize(have);
    return true;
}

} // namespace

std::string DefaultSettingsPath(const Environment& environment) {
    if (const std::optional<std::string> config = AbsoluteFolder(environment, "XDG_CONFIG_HOME")) {
        return *config + std::string(FileInFolder);
    }
    if (const std::optional<std::string> home = AbsoluteFolder(environment, "HOME")) {
        return *home + "/.config" + std::string(FileInFolder);
    }
    return {};
}

std::string PathForMessage(std::string_view path) {
    const std::string quoted = QuotedForMessage(path);
    return quoted.substr(1, quoted.size() - 2);
}

std::string AtLine(const std::string& path, uint32_t line) {
    return PathForMessage(path) + ":" + std::to_string(line) + ": ";
}

SettingsFile ReadSettingsText(std::string_view text, const std::string& path) {
    SettingsFile file;
    file.Path = path;
    file.Found = true;
    if (text.starts_with(ByteOrderMark)) {
        text.remove_prefix(ByteOrderMark.size());
    }
    uint32_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++number;
        file.Problem = ReadLine(line, number, path, file.Entries);
        if (!file.Problem.empty()) {
            file.Entries.clear();
            return file;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return file;
}

SettingsFile ReadSettingsFile(const std::string& path, bool named) {
    SettingsFile file;
    file.Path = path;
    // The kind is looked at before the file is opened: opening a device can do things of its own
    // (a tape rewinds), and opening a named pipe waits for a writer.
    struct stat before {};
    if (stat(path.c_str(), &before) != 0) {
        const int error = errno;
        struct stat link {};
        // A name that is there, as a link to nothing, is a mistake worth telling even for the
        // default file; a name that is not there at all means no settings.
        const bool dangling = error == ENOENT && lstat(path.c_str(), &link) == 0;
        if ((error == ENOENT || error == ENOTDIR) && !named && !dangling) {
            return file;
        }
        file.Problem = CannotRead(path, dangling ? std::string("it is a link to nothing")
                                                 : std::strerror(error));
        return file;
    }
    if (!S_ISREG(before.st_mode)) {
        file.Problem = CannotRead(path, KindOf(before.st_mode));
        return file;
    }
    // O_NONBLOCK and O_NOCTTY in case the name was changed into a pipe or a terminal since: the
    // open never waits and never takes a terminal; fstat then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        file.Problem = CannotRead(path, std::strerror(error));
        return file;
    }
    struct stat opened {};
    std::string text;
    int error = 0;
    if (fstat(fd, &opened) != 0) {
        error = errno;
        file.Problem = CannotRead(path, std::strerror(error));
    } else if (!S_ISREG(opened.st_mode)) {
        file.Problem = CannotRead(path, KindOf(opened.st_mode));
    } else if (!ReadBlocking(fd, error) || !ReadUpToLimit(fd, text, error)) {
        file.Problem = CannotRead(path, std::strerror(error));
    } else if (text.size() > SettingsFileLimit) {
        file.Problem =
            CannotRead(path, "it is larger than " + std::to_string(SettingsFileLimit / 1024) +
                                 " KiB, more than a settings file holds");
    }
    close(fd);
    if (!file.Problem.empty()) {
        return file;
    }
    return ReadSettingsText(text, path);
}

} // namespace platform

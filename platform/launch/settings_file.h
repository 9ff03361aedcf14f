// The demo's settings file, kalidrome.conf: where it is looked for, and its "key = value" lines
// read into entries, every problem named by the file and the line.
#pragma once

#include "platform/launch/command_line.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One "key = value" line, the blanks around both taken off.
struct SettingsEntry {
    std::string Key;
    std::string Value;
    uint32_t Line = 0; // counted from 1
};

struct SettingsFile {
    std::string Path; // as it was named or found, for messages and --print-config
    bool Found = false;
    std::vector<SettingsEntry> Entries; // in the file's order
    // Why the file cannot be used, one line without the program's name, or "". A line's problem
    // begins "PATH:LINE: ", as compilers write theirs, so an editor can jump to it.
    std::string Problem;
};

// The most a settings file may hold. A handful of settings take a few hundred bytes; the limit
// keeps /proc files, logs that grow and mistaken big files from being read whole.
constexpr size_t SettingsFileLimit = 64 * 1024;

// The longest line that is not a comment: longer than any setting needs, short enough that a
// message quoting it stays readable.
constexpr size_t SettingsLineLimit = 512;

// The default file: $XDG_CONFIG_HOME/kalidrome/kalidrome.conf where XDG_CONFIG_HOME is an absolute
// path, else $HOME/.config/kalidrome/kalidrome.conf where HOME is; "" where neither is (a relative
// or empty value counts as unset, as the XDG base directory rules say).
std::string DefaultSettingsPath(const Environment& environment);

// The path as messages show it after "PATH:LINE:", every byte outside printable ASCII an escape,
// as QuotedForMessage writes it, without the quotes.
std::string PathForMessage(std::string_view path);

// "PATH:LINE: ", which begins the problem of a line.
std::string AtLine(const std::string& path, uint32_t line);

// The text's lines as entries: blank lines and those whose first non-blank is '#' are skipped, and
// a '#' at the start of a value or after a blank in it begins a comment that ends the value; a '\r'
// before the '\n' is taken off (files written on Windows); a UTF-8 byte-order mark at the start is
// skipped. A line without '=' or without a key, one holding a NUL byte, or one longer than
// SettingsLineLimit is the problem. path only names the file in the problem.
SettingsFile ReadSettingsText(std::string_view text, const std::string& path);

// Opens and reads the file at path. Only a regular file (or a link to one) is read; a folder,
// a pipe or a device is refused without being opened for reading, so nothing waits for a writer or
// reads without end. A file larger than SettingsFileLimit is refused. Where the path names
// nothing (ENOENT, ENOTDIR) the file is not Found: a problem only when named is true (--config).
SettingsFile ReadSettingsFile(const std::string& path, bool named);

// How the launch reads a settings file, so its choices can be tested without files.
using SettingsFileReader = std::function<SettingsFile(const std::string& path, bool named)>;

} // namespace platform

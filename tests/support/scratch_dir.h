// A fresh directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

class ScratchDir {
public:
    // Creates an empty directory under $TMPDIR (or /tmp).
    ScratchDir();
    ~ScratchDir();

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const {
        return path_;
    }

    // The path of name inside the directory.
    std::string PathOf(std::string_view name) const;

    // Writes the bytes to name, replacing any file of that name; returns its path.
    std::string WriteFile(std::string_view name, std::string_view bytes) const;

    // Creates the directory name inside the scratch directory; returns its path.
    std::string MakeDirectory(std::string_view name) const;

private:
    std::string path_;
};

// Makes a directory the current directory until the end of the scope, then returns to the one
// before. For code under test that opens files by a name relative to the current directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();

    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string previous_;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);

// The names of the entries of a directory, sorted.
std::vector<std::string> FilesIn(const std::string& directory);

} // namespace support

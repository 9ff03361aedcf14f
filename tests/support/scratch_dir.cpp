// A fresh directory for one test, removed with everything in it when the test ends.
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace support {

ScratchDir::ScratchDir() {
    // An empty TMPDIR counts as unset, since it would otherwise put the directory at the root of
    // the file system.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kalidrome-test-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory from " + pattern);
    }
    path_ = name.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::PathOf(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string ScratchDir::WriteFile(std::string_view name, std::string_view bytes) const {
    const std::string path = PathOf(name);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened fails here too, because the stream stays in its failed state
    // through the write.
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string ScratchDir::MakeDirectory(std::string_view name) const {
    const std::string path = PathOf(name);
    // Missing parents are created as well, and a directory that exists already is no error.
    std::filesystem::create_directories(path);
    return path;
}

WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
    // The old directory is stored before this call. If the change throws, the destructor does not
    // run and has nothing to undo.
    std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A stream that did not open yields no characters, which gives the empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, so sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace support

// Finding outputs that name one file twice, or the mesh, before a frame is computed.
#include "platform/recorder/output_clash.h"

#include "platform/formats/staged_file.h"
#include "platform/pc/quoted_text.h"
#include "platform/recorder/recorder.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace platform {

namespace {

constexpr char MeshName[] = "kalidrome.vrx";

// Which file a name leads to: its device and inode when it exists, else its resolved path.
struct FileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Path;

    // An inode number is unique only within its device, so both must match. A name that exists
    // never equals one that doesn't.
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.Exists == b.Exists &&
               (a.Exists ? a.Device == b.Device && a.Inode == b.Inode : a.Path == b.Path);
    }
};

FileIdentity IdentityOf(const std::string& name) {
    const std::string followed = FollowLinks(name);
    struct stat status {};
    // A name that stands for an open descriptor is judged by that descriptor with fstat, any other
    // by stat on its path.
    const std::optional<int> fd = DescriptorNamed(followed);
    if (fd ? ::fstat(*fd, &status) == 0 : ::stat(followed.c_str(), &status) == 0) {
        // The path stays empty because equality ignores it once Exists is true.
        return {true, status.st_dev, status.st_ino, ""};
    }
    std::error_code problem;
    const std::filesystem::path absolute = std::filesystem::absolute(followed, problem);
    // The part of the path that exists is resolved through its links and the rest is only tidied,
    // so x/../b.gif and b.gif come out the same before either file is made. The error_code
    // overloads report a failure without throwing.
    return {false, 0, 0, std::filesystem::weakly_canonical(absolute, problem).string()};
}

// The frame number n when the name is exactly what the recorder calls frame n.
std::optional<uint64_t> FrameNumberOf(std::string_view name) {
    constexpr std::string_view Prefix = "frame-";
    constexpr std::string_view Suffix = ".png";
    // The prefix has no dot, so it cannot overlap the suffix, and the length subtracted below
    // never goes under zero.
    if (!name.starts_with(Prefix) || !name.ends_with(Suffix)) {
        return std::nullopt;
    }
    const std::string digits(
        name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size()));
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so a longer run is turned
    // away before conversion.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 20) {
        return std::nullopt;
    }
    const uint64_t n = std::strtoull(digits.c_str(), nullptr, 10);
    // Building the name again from n rejects digits padded differently from the recorder's own. It
    // also rejects 20 digits that overflow: strtoull caps 99999999999999999999 at the largest
    // value, whose name differs.
    return name == PngFrameName(n) ? std::optional<uint64_t>(n) : std::nullopt;
}

// The PNGs' folder and every folder above it, up to the root: a file given one of these names
// could never take it once the folder is made.
std::vector<FileIdentity> FoldersHoldingPngs(const std::string& directory) {
    std::error_code problem;
    std::filesystem::path folder =
        std::filesystem::absolute(FollowLinks(directory), problem).lexically_normal();
    // A trailing slash leaves an empty last component, which is dropped here so that entry 0 is
    // the folder itself: /a/b/ gives /a/b, /a and /. FindOutputClash words its message by that
    // index.
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) {
        folder = folder.parent_path();
    }
    std::vector<FileIdentity> folders;
    for (;;) {
        folders.push_back(IdentityOf(folder.string()));
        // The root ends the walk, as its parent is itself; a path with no parent ends it too.
        if (folder == folder.root_path() || !folder.has_parent_path()) {
            return folders;
        }
        folder = folder.parent_path();
    }
}

// Name refers to a string inside the RecorderOptions, so an Output must not outlive them.
struct Output {
    const char* Option;
    const std::string& Name;
};

} // namespace

std::string FindOutputClash(const RecorderOptions& options) {
    std::vector<Output> outputs;
    for (const Output& o :
         {Output{"--digests", options.DigestsPath}, Output{"--gif", options.GifPath},
          Output{"--video", options.VideoPath}}) {
        // An empty name means the option was not given.
        if (!o.Name.empty()) {
            outputs.push_back(o);
        }
    }
    // The mesh name is relative, so it is resolved against the current directory.
    const FileIdentity mesh = IdentityOf(MeshName);
    const FileIdentity null = IdentityOf("/dev/null");
    const std::vector<FileIdentity> pngFolders = options.PngDirectory.empty()
                                                     ? std::vector<FileIdentity>{}
                                                     : FoldersHoldingPngs(options.PngDirectory);
    std::vector<FileIdentity> seen;
    for (const Output& o : outputs) {
        const FileIdentity file = IdentityOf(o.Name);
        if (file == mesh) {
            return std::string(o.Option) + " names the mesh file " + MeshName +
                   ", which the demo reads";
        }
        for (size_t i = 0; i < pngFolders.size(); ++i) {
            if (pngFolders[i] == file) {
                return std::string(o.Option) + " names " + EscapedForMessage(o.Name) + ", " +
                       (i == 0 ? "the folder --png writes its frames to"
                               : "a folder that holds the one --png writes its frames to");
            }
        }
        // Each pass that finds no clash adds one entry to seen, so seen[i] belongs to outputs[i].
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == file && !(file == null)) {
                return std::string(outputs[i].Option) + " and " + o.Option +
                       " name the same file, " + EscapedForMessage(o.Name);
            }
        }
        seen.push_back(file);
        if (!options.PngDirectory.empty()) {
            const std::filesystem::path followed(FollowLinks(o.Name));
            // A bare file name has no parent path and lies in the current directory.
            const std::string folder =
                followed.has_parent_path() ? followed.parent_path().string() : ".";
            const std::optional<uint64_t> n = FrameNumberOf(followed.filename().string());
            // Frames is exclusive: with First 10 and Frames 20, the names of frames 10 to 19 clash
            // and that of frame 20 does not.
            if (n && *n >= options.First && *n < options.Frames &&
                IdentityOf(folder) == IdentityOf(options.PngDirectory)) {
                return std::string(o.Option) + " names " + EscapedForMessage(o.Name) +
                       ", a frame that --png writes";
            }
        }
    }
    return "";
}

} // namespace platform

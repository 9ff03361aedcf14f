// The folder the stand-in PC runs in, and the word to the user when its mesh cannot be opened.
#include "platform/launch/mesh_folder.h"

#include "platform/launch/launch.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/pc.h"
#include "platform/pc/quoted_text.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The name the demo opens in its current folder; the two must agree, which the tests of the
// installed programs see.
constexpr char MeshName[] = "kalidrome.vrx";

bool HoldsMesh(const std::string& folder) {
    struct stat info {};
    return lstat((folder + "/" + MeshName).c_str(), &info) == 0;
}

std::string CurrentFolder() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

std::string Folders(const std::vector<std::string>& folders) {
    std::string list;
    for (size_t i = 0; i < folders.size(); ++i) {
        list += (i == 0                    ? ""
                 : i + 1 == folders.size() ? " and then "
                                           : ", ") +
                QuotedForMessage(folders[i]);
    }
    return list;
}

std::string WhyNotOpened(uint16_t dosError) {
    switch (dosError) {
    case DosFileNotFound:
        return "not found";
    case DosPathNotFound:
        return "its folder not found";
    case DosAccessDenied:
        return "access denied, or it is a folder";
    case DosNoHandleFree:
        return "no file handle free";
    default:
        return "DOS error " + std::to_string(dosError);
    }
}

// What the exit handler needs, kept from the launch: ExitProcess takes a plain function.
std::string ProgramName;
MeshFolder Chosen;

// After the fatal-error report of a mesh that did not open, one line on where the run looked.
void SayWhereTheMeshWasLooked(uint8_t status) {
    const FailedOpen& failed = LastFailedOpen();
    if (status == 0 || failed.Error == 0 || failed.Name != MeshName) {
        return;
    }
    std::fprintf(stderr, "%s: %s\n", ProgramName.c_str(),
                 CannotOpenMeshLine(Chosen, failed.Error).c_str());
    std::fflush(stderr);
}

} // namespace

MeshFolder ChooseMeshFolder(const std::string& named, const std::string& current,
                            const std::string& installed,
                            bool (*holdsMesh)(const std::string& folder)) {
    if (!named.empty()) {
        return {named, {named}, false};
    }
    if (holdsMesh(current) || installed.empty()) {
        return {"", {current}, false};
    }
    if (holdsMesh(installed)) {
        return {installed, {current, installed}, true};
    }
    return {"", {current, installed}, false};
}

std::string InstalledMeshFolder() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        return "";
    }
    const std::filesystem::path path(std::string(program, static_cast<size_t>(length)));
    std::filesystem::path installed =
        (path.parent_path() / KALIDROME_MESH_FOLDER_FROM_PROGRAM).lexically_normal();
    // The prefix's own name, links resolved, for the user to read.
    std::error_code problem;
    if (const std::filesystem::path resolved = std::filesystem::canonical(installed, problem);
        !problem) {
        installed = resolved;
    }
    return installed.string();
}

std::string CannotOpenMeshLine(const MeshFolder& folder, uint16_t dosError) {
    return std::string(MeshName) + " could not be opened (" + WhyNotOpened(dosError) +
           "): looked in " + Folders(folder.LookedIn) + "; --dir=FOLDER runs on the one in FOLDER";
}

std::string InstalledMeshNote(const MeshFolder& folder) {
    return std::string("no ") + MeshName + " in this folder, so running on the installed one in " +
           QuotedForMessage(folder.Enter) + " (--dir=FOLDER runs on another)";
}

MeshFolder ChooseProgramMeshFolder(const ProgramText& program, const std::string& named) {
    ProgramName = program.Name;
    Chosen = ChooseMeshFolder(named, CurrentFolder(), named.empty() ? InstalledMeshFolder() : "",
                              HoldsMesh);
    SetExitHandler(SayWhereTheMeshWasLooked);
    return Chosen;
}

std::string EnterMeshFolder(const ProgramText& program, const MeshFolder& folder) {
    if (folder.Enter.empty()) {
        return {};
    }
    if (std::string problem = EnterFolder(folder.Enter); !problem.empty()) {
        return problem;
    }
    if (folder.Installed) {
        SayToUser(program, InstalledMeshNote(folder));
    }
    return {};
}

} // namespace platform

// The folder the stand-in PC runs in, where DOS finds kalidrome.vrx: the one --dir names, else
// the current one when it holds the mesh, else the installed mesh's folder.
#pragma once

#include "platform/launch/command_line.h"

#include <string>
#include <vector>

namespace platform {

struct MeshFolder {
    // The folder to make the current one; empty to stay where the program started.
    std::string Enter;
    // Every folder whose kalidrome.vrx the run may take, in the order they were considered, for
    // the line said when the mesh cannot be opened.
    std::vector<std::string> LookedIn;
    // Whether the installed mesh's folder was taken for want of a mesh here.
    bool Installed = false;
};

// The choice, made of what it is given: the folder --dir names (or ""), the current folder, the
// installed mesh's folder (or "" when the program cannot tell it), and whether a folder holds an
// entry named kalidrome.vrx (of any kind: a mesh that is there but cannot be read is still this
// folder's, and its failure is reported as it always was).
MeshFolder ChooseMeshFolder(const std::string& named, const std::string& current,
                            const std::string& installed,
                            bool (*holdsMesh)(const std::string& folder));

// The installed mesh's folder: share/kalidrome beside the bin folder this program runs from, as
// the install lays them out, found from the program's own location (so a prefix moved elsewhere
// still works); "" when the location cannot be read.
std::string InstalledMeshFolder();

// The line after a mesh that could not be opened: where the run looked, why it failed, how to
// name another folder.
std::string CannotOpenMeshLine(const MeshFolder& folder, uint16_t dosError);

// The line said when the installed mesh's folder is taken.
std::string InstalledMeshNote(const MeshFolder& folder);

// The folder for the program (named by --dir, or ""), chosen with this folder and the installed
// one; from here on, should the mesh not open, the line after the fatal-error report says where
// the run looked.
MeshFolder ChooseProgramMeshFolder(const ProgramText& program, const std::string& named);

// Makes the chosen folder the current one, saying so when it is the installed one. Returns why
// it cannot be entered, or "".
std::string EnterMeshFolder(const ProgramText& program, const MeshFolder& folder);

} // namespace platform

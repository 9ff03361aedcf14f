// The folder the stand-in PC runs in: --dir's, else here with a mesh, else the installed mesh's;
// and the lines that say so.
#include "platform/launch/mesh_folder.h"

#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ChooseMeshFolder;
using platform::MeshFolder;

// The folders that hold a mesh in the cases below.
bool HoldsMeshInCase(const std::string& folder) {
    return folder == "/home/ada/meshes" || folder == "/usr/share/kalidrome" ||
           folder == "/opt/k/share/kalidrome";
}

TEST(MeshFolder, NamedThenHereThenInstalled) {
    struct Case {
        const char* name;
        std::string named, current, installed;
        std::string enter;
        std::vector<std::string> lookedIn;
        bool installedTaken;
    };
    const Case cases[] = {
        {"--dir wins, whatever else holds a mesh",
         "/srv/m",
         "/home/ada/meshes",
         "/usr/share/kalidrome",
         "/srv/m",
         {"/srv/m"},
         false},
        {"a mesh here wins over the installed one",
         "",
         "/home/ada/meshes",
         "/usr/share/kalidrome",
         "",
         {"/home/ada/meshes"},
         false},
        {"no mesh here: the installed one",
         "",
         "/home/ada",
         "/usr/share/kalidrome",
         "/usr/share/kalidrome",
         {"/home/ada", "/usr/share/kalidrome"},
         true},
        {"a moved prefix is where the program is",
         "",
         "/",
         "/opt/k/share/kalidrome",
         "/opt/k/share/kalidrome",
         {"/", "/opt/k/share/kalidrome"},
         true},
        {"no mesh anywhere: stay, and fail here as always",
         "",
         "/home/ada",
         "/build/share/kalidrome",
         "",
         {"/home/ada", "/build/share/kalidrome"},
         false},
        {"no installed folder known: stay", "", "/home/ada", "", "", {"/home/ada"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshFolder folder =
            ChooseMeshFolder(c.named, c.current, c.installed, HoldsMeshInCase);
        EXPECT_EQ(folder.Enter, c.enter);
        EXPECT_EQ(folder.LookedIn, c.lookedIn);
        EXPECT_EQ(folder.Installed, c.installedTaken);
    }
}

TEST(MeshFolder, TheLinesSayWhereAndHowToNameAnother) {
    const MeshFolder installed{"/usr/share/kalidrome", {"/home/ada", "/usr/share/kalidrome"}, true};
    EXPECT_EQ(platform::InstalledMeshNote(installed),
              "no kalidrome.vrx in this folder, so running on the installed one in "
              "'/usr/share/kalidrome' (--dir=FOLDER runs on another)");
    const MeshFolder nowhere{"", {"/home/ada", "/build/share/kalidrome"}, false};
    EXPECT_EQ(platform::CannotOpenMeshLine(nowhere, platform::DosFileNotFound),
              "kalidrome.vrx could not be opened (not found): looked in '/home/ada' and then "
              "'/build/share/kalidrome'; --dir=FOLDER runs on the one in FOLDER");
    // A folder's name is quoted as every value from outside is, escapes and all.
    const MeshFolder named{"/tmp/a'b\x1b", {"/tmp/a'b\x1b"}, false};
    EXPECT_EQ(platform::CannotOpenMeshLine(named, platform::DosAccessDenied),
              "kalidrome.vrx could not be opened (access denied, or it is a folder): looked in "
              "'/tmp/a\\'b\\x1b'; --dir=FOLDER runs on the one in FOLDER");
    EXPECT_EQ(platform::CannotOpenMeshLine(named, platform::DosPathNotFound),
              "kalidrome.vrx could not be opened (its folder not found): looked in "
              "'/tmp/a\\'b\\x1b'; --dir=FOLDER runs on the one in FOLDER");
}

// The program's own location gives the folder: share/kalidrome beside the bin folder of the
// running test program, with no ".." left in it.
TEST(MeshFolder, TheInstalledFolderIsFoundFromTheProgramsLocation) {
    const std::string folder = platform::InstalledMeshFolder();
    EXPECT_EQ(folder, KALIDROME_BUILD_DIR "/share/kalidrome");
}

} // namespace

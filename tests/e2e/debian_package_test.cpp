// The Debian package as a distribution would take it: what lintian, Debian's own checker, makes
// of it, what it holds, the maintainer the build names, and where the test runs as root (as CI
// does) installing it with dpkg, running the installed demo from another folder and removing it,
// leaving nothing behind.
#include "tests/support/installed_copy.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using support::RunTool;

constexpr char BuildDir[] = KALIDROME_BUILD_DIR;

// Packs the build with cpack into the scratch folder; the .deb's path, or empty.
std::string PackDeb(const support::ScratchDir& scratch) {
    const support::ProcessResult packed =
        RunTool({"cpack", "-G", "DEB", "-B", scratch.Path(), "--config",
                 std::string(BuildDir) + "/CPackConfig.cmake"},
                scratch.Path());
    EXPECT_EQ(packed.ExitStatus, 0) << packed.Stdout << packed.Stderr;
    for (const auto& file : std::filesystem::directory_iterator(scratch.Path())) {
        if (file.path().extension() == ".deb") {
            return file.path().string();
        }
    }
    ADD_FAILURE() << "cpack made no .deb:\n" << packed.Stdout;
    return "";
}

std::string Field(const std::string& deb, const std::string& name) {
    return RunTool({"dpkg-deb", "--field", deb, name}).Stdout;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Debian's name for the processor an ELF program is for, from its header's machine field.
std::string DebianArchitectureOf(const std::string& program) {
    if (program.size() < 20) {
        return "not a program";
    }
    const unsigned machine = static_cast<unsigned char>(program[18]) |
                             static_cast<unsigned>(static_cast<unsigned char>(program[19])) << 8;
    switch (machine) {
    case 62:
        return "amd64";
    case 183:
        return "arm64";
    }
    return "machine " + std::to_string(machine);
}

TEST(DebianPackage, LintianReportsNoErrorAndNoWarning) {
    support::ScratchDir scratch;
    const std::string deb = PackDeb(scratch);
    ASSERT_FALSE(deb.empty());
    // Lintian leaves a cache file of its own in the temporary folder; it goes in the scratch one.
    const std::string temporary = scratch.PathOf("tmp");
    ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0) << std::strerror(errno);
    support::ProcessOptions options;
    options.Environment = {{"TMPDIR", temporary}};
    const support::ProcessResult lint =
        RunTool({"lintian", "--no-cfg", deb}, scratch.Path(), options);
    // Lintian's exit status counts only errors; its warnings are looked for here by their tag.
    EXPECT_EQ(lint.ExitStatus, 0) << lint.Stdout << lint.Stderr;
    for (const std::string& line : Lines(lint.Stdout)) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    }
}

TEST(DebianPackage, HoldsTheInstallUnderUsr) {
    support::ScratchDir scratch;
    const std::string deb = PackDeb(scratch);
    ASSERT_FALSE(deb.empty());

    const std::string contents = RunTool({"dpkg-deb", "--contents", deb}).Stdout;
    for (const char* file :
         {"./usr/bin/kalidrome", "./usr/bin/kalidrome-record",
          "./usr/share/kalidrome/kalidrome.vrx", "./usr/share/applications/kalidrome.desktop",
          "./usr/share/metainfo/org.example.demo.kalidrome.metainfo.xml",
          "./usr/share/icons/hicolor/48x48/apps/kalidrome.png",
          "./usr/share/icons/hicolor/256x256/apps/kalidrome.png",
          "./usr/share/man/man1/kalidrome.1.gz", "./usr/share/man/man1/kalidrome-record.1.gz",
          "./usr/share/bash-completion/completions/kalidrome",
          "./usr/share/bash-completion/completions/kalidrome-record",
          "./usr/share/doc/kalidrome/copyright", "./usr/share/doc/kalidrome/changelog.gz"}) {
        EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos)
            << file << " is missing from\n"
            << contents;
    }
    EXPECT_EQ(contents.find("_tests"), std::string::npos) << "no test program is packaged";
    EXPECT_NE(contents.find("/kalidrome/kalidrome-video.so\n"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("pixmaps"), std::string::npos) << "the icons are the hicolor ones";
    for (const std::string& line : Lines(contents)) {
        EXPECT_NE(line.find("root/root"), std::string::npos) << line;
    }

    EXPECT_EQ(Field(deb, "Package"), "kalidrome\n");
    EXPECT_EQ(Field(deb, "Version"), KALIDROME_VERSION_TEXT "\n");
    // The architecture is the build's: this machine's, or arm64 from the cross build; and the
    // programs in the package are this build's.
    const std::string built = support::ReadFile(KALIDROME_PROGRAM_DIR "/kalidrome");
    EXPECT_EQ(Field(deb, "Architecture"), DebianArchitectureOf(built) + "\n");
    if (support::BuiltForAnotherProcessor()) {
        EXPECT_EQ(Field(deb, "Architecture"), "arm64\n") << "the cross build is aarch64's";
    } else {
        EXPECT_EQ(Field(deb, "Architecture"), RunTool({"dpkg", "--print-architecture"}).Stdout);
    }
    const std::string depends = Field(deb, "Depends");
    EXPECT_NE(depends.find("libsdl2"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libpng"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libavcodec"), std::string::npos) << depends;
    // A synopsis and a long description of several lines, none of them past 80 columns.
    const std::vector<std::string> description = Lines(Field(deb, "Description"));
    ASSERT_GE(description.size(), 4u);
    EXPECT_FALSE(description[0].empty());
    for (const std::string& line : description) {
        EXPECT_LE(line.size(), 80u) << line;
    }

    const std::string unpacked = scratch.MakeDirectory("root");
    ASSERT_EQ(RunTool({"dpkg-deb", "--extract", deb, unpacked}).ExitStatus, 0);
    const std::string entry =
        support::ReadFile(unpacked + "/usr/share/applications/kalidrome.desktop");
    EXPECT_NE(entry.find("\nExec=\"/usr/bin/kalidrome\" \"--dir=/usr/share/kalidrome\"\n"),
              std::string::npos)
        << entry;
    const std::string copyright =
        support::ReadFile(unpacked + "/usr/share/doc/kalidrome/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u)
        << copyright;
    // The unpacked package, away from /usr, records video with its own module.
    support::ScratchDir work;
    const support::ProcessResult run =
        support::RecordVideo(unpacked + "/usr/bin/kalidrome-record", work);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_GT(support::ReadFile(work.PathOf("run.mkv")).size(), 1000u);

    const std::string packaged = support::ReadFile(unpacked + "/usr/bin/kalidrome");
    ASSERT_GT(packaged.size(), 20u);
    EXPECT_EQ(packaged.substr(0, 4), "\x7f"
                                     "ELF");
    EXPECT_EQ(packaged.substr(18, 2), built.substr(18, 2)) << "the ELF machines differ";

    // Debian ships its programs without their symbol tables.
    for (const char* program : {"/usr/bin/kalidrome", "/usr/bin/kalidrome-record"}) {
        const support::ProcessResult sections =
            RunTool({"readelf", "--section-headers", "--wide", unpacked + program});
        EXPECT_EQ(sections.ExitStatus, 0) << sections.Stderr;
        EXPECT_NE(sections.Stdout.find(".text"), std::string::npos) << program;
        EXPECT_EQ(sections.Stdout.find(".symtab"), std::string::npos) << program;
    }
}

// The maintainer is the build's to set: KALIDROME_MAINTAINER, else the packager's DEBFULLNAME and
// DEBEMAIL, else the developers. Each case only configures a tree and reads its packing plan.
TEST(DebianPackage, TheMaintainerIsTheBuildsToName) {
    struct Case {
        std::vector<std::string> Options;
        std::vector<std::pair<std::string, std::optional<std::string>>> Environment;
        std::string Maintainer;
    };
    const Case cases[] = {
        {{"-DKALIDROME_MAINTAINER=Ada Packager <ada@example.net>"},
         {{"DEBFULLNAME", "Not Used"}, {"DEBEMAIL", "not@example.net"}},
         "Ada Packager <ada@example.net>"},
        {{},
         {{"DEBFULLNAME", "Bo Builder"}, {"DEBEMAIL", "bo@example.net"}},
         "Bo Builder <bo@example.net>"},
        {{},
         {{"DEBFULLNAME", std::nullopt}, {"DEBEMAIL", std::nullopt}},
         "Kalidrome developers <kalidrome@demo.example.org>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Maintainer);
        support::ScratchDir scratch;
        std::vector<std::string> argv = {
            "cmake", "-S",    KALIDROME_SOURCE_DIR,   "-B", scratch.PathOf("build"),
            "-G",    "Ninja", "-DKALIDROME_TESTS=OFF"};
        argv.insert(argv.end(), c.Options.begin(), c.Options.end());
        support::ProcessOptions options;
        options.Environment = c.Environment;
        const support::ProcessResult configured = RunTool(argv, scratch.Path(), options);
        ASSERT_EQ(configured.ExitStatus, 0) << configured.Stdout << configured.Stderr;
        const std::string plan = support::ReadFile(scratch.PathOf("build/CPackConfig.cmake"));
        EXPECT_NE(plan.find("set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"" + c.Maintainer + "\")"),
                  std::string::npos);
    }
}

// The machine's package database is shared by every test run on it, of every checkout: one run at
// a time installs the package, under a lock, and a marker says that the installed package is a
// test's, so a run that died before removing it (killed at its time-out) is cleaned up by the next.
constexpr char LockPath[] = "/tmp/kalidrome-package-test.lock";
constexpr char MarkerPath[] = "/tmp/kalidrome-package-test.installed";

class MachineLock {
public:
    MachineLock() : fd_(open(LockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~MachineLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;
    bool Held() const {
        return fd_ >= 0;
    }

private:
    int fd_;
};

bool PackageInstalled() {
    const support::ProcessResult status =
        RunTool({"dpkg-query", "--show", "--showformat=${db:Status-Status}", "kalidrome"});
    return status.ExitStatus == 0 && status.Stdout != "not-installed" && !status.Stdout.empty();
}

// dpkg itself, waiting while another install (apt, an upgrade) holds its lock.
support::ProcessResult RunDpkg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "dpkg");
    support::ProcessOptions options;
    options.Environment = {{"DEBIAN_FRONTEND", "noninteractive"}};
    support::ProcessResult result;
    support::WaitFor(
        [&] {
            result = RunTool(arguments, "", options);
            return result.Stderr.find("lock") == std::string::npos;
        },
        std::chrono::minutes(5));
    return result;
}

// Removes the package when the test ends, however it ends, once it has been installed.
class RemoveAtEnd {
public:
    ~RemoveAtEnd() {
        if (armed_) {
            RunDpkg({"--purge", "kalidrome"});
            std::filesystem::remove(MarkerPath);
        }
    }
    void Arm() {
        armed_ = true;
    }

private:
    bool armed_ = false;
};

TEST(DebianPackage, InstallsRunsFromAnotherFolderAndRemovesCleanly) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing a package needs root, as CI runs";
    }
    if (support::BuiltForAnotherProcessor()) {
        GTEST_SKIP() << "the cross build's package is for an aarch64 machine, not this one";
    }
    support::ScratchDir scratch;
    const std::string deb = PackDeb(scratch);
    ASSERT_FALSE(deb.empty());

    const MachineLock lock;
    ASSERT_TRUE(lock.Held()) << LockPath;
    if (PackageInstalled()) {
        if (!std::filesystem::exists(MarkerPath)) {
            GTEST_SKIP() << "kalidrome is installed on this machine, not by a test: left alone";
        }
        ASSERT_EQ(RunDpkg({"--purge", "kalidrome"}).ExitStatus, 0);
    }

    RemoveAtEnd removal;
    std::ofstream(MarkerPath).close();
    ASSERT_TRUE(std::filesystem::exists(MarkerPath));
    removal.Arm();
    const support::ProcessResult installed = RunDpkg({"--install", deb});
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Stdout << installed.Stderr;
    ASSERT_TRUE(PackageInstalled());
    const std::vector<std::string> files =
        Lines(RunTool({"dpkg", "--listfiles", "kalidrome"}).Stdout);
    ASSERT_FALSE(files.empty());

    // From a folder with no mesh, headless, one frame: the installed program finds the installed
    // mesh by itself.
    support::ScratchDir elsewhere;
    support::ProcessOptions demo;
    demo.Argv = {"/usr/bin/kalidrome", "--video=headless"};
    demo.WorkingDirectory = elsewhere.Path();
    const support::ProcessResult ran = support::RunProcess(demo);
    EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
    EXPECT_EQ(ran.Stdout, "");
    EXPECT_EQ(ran.Stderr,
              "kalidrome: no kalidrome.vrx in this folder, so running on the "
              "installed one in '/usr/share/kalidrome' (--dir=FOLDER runs on another)\n");
    // man finds the installed page by name.
    EXPECT_EQ(RunTool({"man", "--where", "kalidrome-record"}).Stdout,
              "/usr/share/man/man1/kalidrome-record.1.gz\n");

    const support::ProcessResult removed = RunDpkg({"--remove", "kalidrome"});
    EXPECT_EQ(removed.ExitStatus, 0) << removed.Stdout << removed.Stderr;
    EXPECT_FALSE(PackageInstalled());
    // Every file is gone, and every folder of the package's own; the shared ones stay.
    for (const std::string& file : files) {
        if (!std::filesystem::is_directory(file)) {
            EXPECT_FALSE(std::filesystem::exists(file)) << file << " is left behind";
        }
    }
    for (const char* folder : {"/usr/share/kalidrome", "/usr/share/doc/kalidrome"}) {
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " is left behind";
    }
}

} // namespace

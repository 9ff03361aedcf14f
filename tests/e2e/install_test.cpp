// Installing as a user or a packager does: cmake --install into a prefix of one's own, the
// installed demo started through its desktop entry from another folder, and the Debian package.
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char BuildDir[] = KALIDROME_BUILD_DIR;

support::ProcessResult RunTool(std::vector<std::string> argv, const std::string& directory = "") {
    support::ProcessOptions options;
    argv[0] = support::FindOnPath(argv[0]);
    options.Argv = argv;
    options.WorkingDirectory = directory;
    return support::RunProcess(options);
}

// The value of key in the [Desktop Entry] group, with the file format's escapes undone.
std::string DesktopValue(const std::string& entry, const std::string& key) {
    const size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = at + key.size() + 2;
    const std::string raw = entry.substr(start, entry.find('\n', start) - start);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            value.push_back(next == 's' ? ' ' : next == 'n' ? '\n' : next);
        } else {
            value.push_back(raw[i]);
        }
    }
    return value;
}

// The words of an Exec command as a launcher splits them: quoted arguments with a backslash before
// each quote, backquote, dollar or backslash inside, and %% for a percent sign.
std::vector<std::string> ExecWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            if (c == '\\' && i + 1 < command.size()) {
                word.push_back(command[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
            word.push_back('%');
            ++i;
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// A prefix with a space, a quote and a dollar in it: the desktop entry must quote its command.
TEST(Install, TheInstalledDemoRunsFromAnywhereThroughItsDesktopEntry) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("my \"games\" $HOME");
    const support::ProcessResult installed =
        RunTool({"cmake", "--install", BuildDir, "--prefix", prefix});
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Stdout << installed.Stderr;

    for (const char* file :
         {"bin/kalidrome", "bin/kalidrome-record", "share/kalidrome/kalidrome.vrx",
          "share/applications/kalidrome.desktop", "share/pixmaps/kalidrome.png",
          "share/man/man1/kalidrome.1", "share/man/man1/kalidrome-record.1"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
    }
    EXPECT_EQ(support::ReadFile(prefix + "/share/kalidrome/kalidrome.vrx"),
              support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    EXPECT_EQ(support::ReadFile(prefix + "/share/pixmaps/kalidrome.png").substr(1, 3), "PNG");

    const std::string entry = support::ReadFile(prefix + "/share/applications/kalidrome.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_EQ(DesktopValue(entry, "Type"), "Application");
    EXPECT_EQ(DesktopValue(entry, "Icon"), "kalidrome");
    const std::vector<std::string> words = ExecWords(DesktopValue(entry, "Exec"));
    ASSERT_EQ(words.size(), 2u) << DesktopValue(entry, "Exec");
    EXPECT_EQ(words[0], prefix + "/bin/kalidrome");
    EXPECT_EQ(words[1], "--dir=" + prefix + "/share/kalidrome");

    // Started as the desktop would, from a folder without a mesh, headless for the test.
    support::ScratchDir elsewhere;
    support::ProcessOptions demo;
    demo.Argv = words;
    demo.Argv.push_back("--video=headless");
    demo.WorkingDirectory = elsewhere.Path();
    const support::ProcessResult ran = support::RunProcess(demo);
    EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
    EXPECT_EQ(ran.Stdout, "");
    EXPECT_EQ(ran.Stderr, "");

    // The manual pages are the programs' own help.
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        const std::string page = support::ReadFile(prefix + "/share/man/man1/" + program + ".1");
        EXPECT_NE(page.find(".TH "), std::string::npos) << program;
        EXPECT_NE(page.find("\\-\\-help"), std::string::npos) << program;
    }
    EXPECT_NE(support::ReadFile(prefix + "/share/man/man1/kalidrome.1").find("\\-\\-dir"),
              std::string::npos);
}

// Records a three-frame MKV with the recorder at program, in a scratch folder holding the mesh.
support::ProcessResult RecordVideo(const std::string& program, const support::ScratchDir& scratch) {
    scratch.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    support::ProcessOptions options;
    options.Argv = {program, "--frames", "3", "--video", "run.mkv"};
    options.WorkingDirectory = scratch.Path();
    return support::RunProcess(options);
}

// The recorder's video module is installed with it and found from the program's own folder, so
// an install moved to another prefix after it was made still records video.
TEST(Install, TheInstalledRecorderFindsItsVideoModuleWhereverThePrefixMoves) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("first prefix");
    const support::ProcessResult installed =
        RunTool({"cmake", "--install", BuildDir, "--prefix", prefix});
    ASSERT_EQ(installed.ExitStatus, 0) << installed.Stdout << installed.Stderr;
    const std::filesystem::path module =
        std::filesystem::path(prefix + "/bin/" KALIDROME_VIDEO_MODULE_FROM_BIN
                                       "/kalidrome-video.so")
            .lexically_normal();
    EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;

    const std::string moved = scratch.PathOf("moved prefix");
    std::filesystem::rename(prefix, moved);
    support::ScratchDir work;
    const support::ProcessResult run = RecordVideo(moved + "/bin/kalidrome-record", work);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_GT(support::ReadFile(work.PathOf("run.mkv")).size(), 1000u);
}

TEST(Install, TheDebianPackageHoldsTheInstall) {
    if (support::FindOnPath("dpkg-deb").empty()) {
        GTEST_SKIP() << "dpkg-deb is not installed";
    }
    support::ScratchDir scratch;
    const support::ProcessResult packed =
        RunTool({"cpack", "-G", "DEB", "-B", scratch.Path(), "--config",
                 std::string(BuildDir) + "/CPackConfig.cmake"},
                scratch.Path());
    ASSERT_EQ(packed.ExitStatus, 0) << packed.Stdout << packed.Stderr;
    std::string deb;
    for (const auto& file : std::filesystem::directory_iterator(scratch.Path())) {
        if (file.path().extension() == ".deb") {
            deb = file.path().string();
        }
    }
    ASSERT_FALSE(deb.empty()) << packed.Stdout;

    const std::string contents = RunTool({"dpkg-deb", "--contents", deb}).Stdout;
    for (const char* file :
         {"./usr/bin/kalidrome", "./usr/bin/kalidrome-record",
          "./usr/share/kalidrome/kalidrome.vrx", "./usr/share/applications/kalidrome.desktop",
          "./usr/share/pixmaps/kalidrome.png", "./usr/share/man/man1/kalidrome.1"}) {
        EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos)
            << file << " is missing from\n"
            << contents;
    }
    EXPECT_EQ(contents.find("_tests"), std::string::npos) << "no test program is packaged";
    EXPECT_NE(contents.find("/kalidrome/kalidrome-video.so\n"), std::string::npos) << contents;

    EXPECT_EQ(RunTool({"dpkg-deb", "--field", deb, "Package"}).Stdout, "kalidrome\n");
    EXPECT_NE(RunTool({"dpkg-deb", "--field", deb, "Version"}).Stdout.find("1."),
              std::string::npos);
    const std::string depends = RunTool({"dpkg-deb", "--field", deb, "Depends"}).Stdout;
    EXPECT_NE(depends.find("libsdl2"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libpng"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libavcodec"), std::string::npos) << depends;

    const std::string unpacked = scratch.MakeDirectory("root");
    ASSERT_EQ(RunTool({"dpkg-deb", "--extract", deb, unpacked}).ExitStatus, 0);
    const std::string entry =
        support::ReadFile(unpacked + "/usr/share/applications/kalidrome.desktop");
    EXPECT_EQ(DesktopValue(entry, "Exec"), "\"/usr/bin/kalidrome\" \"--dir=/usr/share/kalidrome\"");

    // The unpacked package, away from /usr, records video with its own module.
    support::ScratchDir work;
    const support::ProcessResult run = RecordVideo(unpacked + "/usr/bin/kalidrome-record", work);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_GT(support::ReadFile(work.PathOf("run.mkv")).size(), 1000u);
}

} // namespace

// Installing as a user does: cmake --install into a prefix of one's own, the installed demo
// started through its desktop entry from another folder, and what the install holds checked by
// the validators a distribution runs (desktop entry, AppStream metadata, manual pages, icons).
#include "tests/support/installed_copy.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using support::RunTool;

// What the install puts under the prefix, the programs and their data first.
constexpr const char* InstalledFiles[] = {
    "bin/kalidrome",
    "bin/kalidrome-record",
    "share/kalidrome/kalidrome.vrx",
    "share/applications/kalidrome.desktop",
    "share/metainfo/org.example.demo.kalidrome.metainfo.xml",
    "share/icons/hicolor/48x48/apps/kalidrome.png",
    "share/icons/hicolor/64x64/apps/kalidrome.png",
    "share/icons/hicolor/128x128/apps/kalidrome.png",
    "share/icons/hicolor/256x256/apps/kalidrome.png",
    "share/man/man1/kalidrome.1.gz",
    "share/man/man1/kalidrome-record.1.gz",
    "share/bash-completion/completions/kalidrome",
    "share/bash-completion/completions/kalidrome-record",
    "share/doc/kalidrome/copyright",
    "share/doc/kalidrome/changelog.gz",
};

// A manual page's source, out of its compressed file.
std::string ManualPageSource(const std::string& prefix, const std::string& program) {
    const support::ProcessResult page =
        RunTool({"gzip", "-dc", prefix + "/share/man/man1/" + program + ".1.gz"});
    EXPECT_EQ(page.ExitStatus, 0) << page.Stderr;
    return page.Stdout;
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
    ASSERT_TRUE(support::InstallBuildInto(prefix));

    for (const char* file : InstalledFiles) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
    }
    EXPECT_EQ(support::ReadFile(prefix + "/share/kalidrome/kalidrome.vrx"),
              support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));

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
    demo.Argv = support::BuiltProgramCommand(words);
    demo.Argv.push_back("--video=headless");
    demo.WorkingDirectory = elsewhere.Path();
    const support::ProcessResult ran = support::RunProcess(demo);
    EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
    EXPECT_EQ(ran.Stdout, "");
    EXPECT_EQ(ran.Stderr, "");

    // The manual pages are the programs' own help.
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        const std::string page = ManualPageSource(prefix, program);
        EXPECT_NE(page.find(".TH "), std::string::npos) << program;
        EXPECT_NE(page.find("\\-\\-help"), std::string::npos) << program;
    }
    EXPECT_NE(ManualPageSource(prefix, "kalidrome").find("\\-\\-dir"), std::string::npos);
}

// The recorder's video module is installed with it and found from the program's own folder, so
// an install moved to another prefix after it was made still records video.
TEST(Install, TheInstalledRecorderFindsItsVideoModuleWhereverThePrefixMoves) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("first prefix");
    ASSERT_TRUE(support::InstallBuildInto(prefix));
    const std::filesystem::path module =
        std::filesystem::path(prefix + "/bin/" KALIDROME_VIDEO_MODULE_FROM_BIN
                                       "/kalidrome-video.so")
            .lexically_normal();
    EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;

    const std::string moved = scratch.PathOf("moved prefix");
    std::filesystem::rename(prefix, moved);
    support::ScratchDir work;
    const support::ProcessResult run = support::RecordVideo(moved + "/bin/kalidrome-record", work);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_GT(support::ReadFile(work.PathOf("run.mkv")).size(), 1000u);
}

// The installed programs with no --dir: in a folder without a mesh they run on the installed one,
// found from where the program is (so a prefix moved elsewhere works too) and say so; a mesh in
// the current folder wins, even a broken one, which fails as it always did.
class InstalledMesh : public testing::Test {
protected:
    void SetUp() override {
        prefix_ = scratch_.PathOf("my prefix");
        ASSERT_TRUE(support::InstallBuildInto(prefix_));
    }

    support::ProcessResult Run(const std::string& program, std::vector<std::string> arguments,
                               const std::string& folder) const {
        support::ProcessOptions options;
        options.Argv = support::BuiltProgramCommand({prefix_ + "/bin/" + program});
        options.Argv.insert(options.Argv.end(), arguments.begin(), arguments.end());
        options.WorkingDirectory = folder;
        options.Environment = {{"KALIDROME_VIDEO", std::nullopt}, {"KALIDROME_FPS", std::nullopt}};
        return support::RunProcess(options);
    }

    std::string Note(const std::string& program) const {
        return program + ": no kalidrome.vrx in this folder, so running on the installed one in '" +
               prefix_ + "/share/kalidrome' (--dir=FOLDER runs on another)\n";
    }

    support::ScratchDir scratch_;
    std::string prefix_;
};

TEST_F(InstalledMesh, TheDemoRunsOnTheInstalledMeshFromAnEmptyFolderAndFromTheRoot) {
    const support::ScratchDir empty;
    for (const std::string& folder : {empty.Path(), std::string("/")}) {
        SCOPED_TRACE(folder);
        if (std::filesystem::exists(folder + "/kalidrome.vrx")) {
            continue;
        }
        const support::ProcessResult ran = Run("kalidrome", {"--video=headless"}, folder);
        EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
        EXPECT_EQ(ran.Stdout, "");
        EXPECT_EQ(ran.Stderr, Note("kalidrome"));
    }
}

// The recorder takes the same folder, and still writes its outputs where it was started.
TEST_F(InstalledMesh, TheRecorderRunsOnTheInstalledMeshAndWritesWhereItStarted) {
    const support::ScratchDir empty;
    const support::ProcessResult ran =
        Run("kalidrome-record", {"--frames=3", "--digests=frames.txt"}, empty.Path());
    EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
    EXPECT_EQ(ran.Stderr, Note("kalidrome-record"));
    const std::string golden = support::ReadFile(KALIDROME_SOURCE_DIR "/tests/golden/frames.txt");
    size_t third = 0;
    for (int line = 0; line < 3; ++line) {
        third = golden.find('\n', third) + 1;
    }
    EXPECT_EQ(support::ReadFile(empty.PathOf("frames.txt")), golden.substr(0, third));
}

TEST_F(InstalledMesh, AMovedPrefixStillFindsItsMesh) {
    const std::string moved = scratch_.PathOf("elsewhere");
    std::filesystem::rename(prefix_, moved);
    prefix_ = moved;
    const support::ScratchDir empty;
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        SCOPED_TRACE(program);
        const support::ProcessResult ran = Run(
            program, {program == "kalidrome" ? "--video=headless" : "--frames=1"}, empty.Path());
        EXPECT_EQ(ran.ExitStatus, 0) << ran.Stdout << ran.Stderr;
        EXPECT_EQ(ran.Stderr, Note(program));
    }
}

TEST_F(InstalledMesh, AMeshInTheCurrentFolderWinsEvenABrokenOne) {
    const support::ScratchDir here;
    here.WriteFile("kalidrome.vrx", support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx"));
    const support::ProcessResult good = Run("kalidrome", {"--video=headless"}, here.Path());
    EXPECT_EQ(good.ExitStatus, 0) << good.Stdout << good.Stderr;
    EXPECT_EQ(good.Stderr, "");

    here.WriteFile("kalidrome.vrx", "");
    const support::ProcessResult broken = Run("kalidrome", {"--video=headless"}, here.Path());
    EXPECT_EQ(broken.ExitStatus, 106) << broken.Stdout << broken.Stderr;
    EXPECT_TRUE(broken.Stdout.starts_with("Runtime error 106 at 0x")) << broken.Stdout;
    EXPECT_EQ(broken.Stderr, "");
}

// With the installed mesh gone too, the report is the demo's own, and one line after it says
// where the run looked and how to name another folder.
TEST_F(InstalledMesh, NoMeshAnywhereSaysWhereItLookedAfterTheReport) {
    std::filesystem::remove(prefix_ + "/share/kalidrome/kalidrome.vrx");
    const support::ScratchDir empty;
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        SCOPED_TRACE(program);
        const support::ProcessResult ran = Run(
            program, {program == "kalidrome" ? "--video=headless" : "--frames=1"}, empty.Path());
        EXPECT_EQ(ran.ExitStatus, 2);
        EXPECT_TRUE(ran.Stdout.starts_with("Runtime error 2 at 0x")) << ran.Stdout;
        EXPECT_EQ(ran.Stderr, program +
                                  ": kalidrome.vrx could not be opened (not found): looked in '" +
                                  empty.Path() + "' and then '" + prefix_ +
                                  "/share/kalidrome'; --dir=FOLDER runs on the one in FOLDER\n");
    }
}

TEST(Install, TheDesktopEntryAndTheMetadataPassTheirValidators) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("usr");
    ASSERT_TRUE(support::InstallBuildInto(prefix));

    const support::ProcessResult desktop =
        RunTool({"desktop-file-validate", prefix + "/share/applications/kalidrome.desktop"});
    EXPECT_EQ(desktop.ExitStatus, 0) << desktop.Stdout << desktop.Stderr;
    // It prints nothing for an entry with neither an error nor a hint.
    EXPECT_EQ(desktop.Stdout + desktop.Stderr, "");

    const std::string metainfo = prefix + "/share/metainfo/org.example.demo.kalidrome.metainfo.xml";
    const support::ProcessResult appstream =
        RunTool({"appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", metainfo});
    EXPECT_EQ(appstream.ExitStatus, 0) << appstream.Stdout << appstream.Stderr;
    EXPECT_NE(appstream.Stdout.find("Validation was successful"), std::string::npos)
        << appstream.Stdout;
    // The metadata names the desktop entry that starts the demo and the version built.
    const std::string text = support::ReadFile(metainfo);
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">kalidrome.desktop</launchable>"),
              std::string::npos);
    EXPECT_NE(text.find("<release version=\"" KALIDROME_VERSION_TEXT "\""), std::string::npos)
        << text;
}

// Every icon is a square of its size showing the mesh: lit in the middle, black at the corners,
// and in every pixel a mixture of the demo's three ramps (black to blue, blue to cyan, cyan to
// white), each of whose colours has blue at least green and green at least red; an average of
// such colours keeps that order.
TEST(Install, TheIconsAreSquarePicturesOfTheMeshInEverySize) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("usr");
    ASSERT_TRUE(support::InstallBuildInto(prefix));
    for (const int size : {48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(name);
        support::RgbPng icon;
        std::string error;
        ASSERT_TRUE(support::ReadRgbPng(
            prefix + "/share/icons/hicolor/" + name + "/apps/kalidrome.png", icon, &error))
            << error;
        EXPECT_EQ(icon.Width, size);
        EXPECT_EQ(icon.Height, size);
        const std::array<uint8_t, 3> black{0, 0, 0};
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{size - 1, 0}, std::pair{0, size - 1},
                                   std::pair{size - 1, size - 1}}) {
            EXPECT_EQ(icon.At(x, y), black) << x << "," << y;
        }
        const std::array<uint8_t, 3> middle = icon.At(size / 2, size / 2);
        EXPECT_GT(middle[2], 200) << "the middle is the lit mesh";
        int outOfOrder = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::array<uint8_t, 3> p = icon.At(x, y);
                outOfOrder += p[0] > p[1] || p[1] > p[2] ? 1 : 0;
            }
        }
        EXPECT_EQ(outOfOrder, 0);
    }
}

// Each page as man shows it on an 80-column terminal: no warning from the formatter, and the
// sections a manual page has, in their order.
TEST(Install, TheManualPagesHaveEverySectionAndRenderWithoutWarnings) {
    support::ScratchDir scratch;
    const std::string prefix = scratch.PathOf("usr");
    ASSERT_TRUE(support::InstallBuildInto(prefix));
    for (const std::string program : {"kalidrome", "kalidrome-record"}) {
        SCOPED_TRACE(program);
        support::ProcessOptions options;
        options.Environment = {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"LC_ALL", "C.UTF-8"}};
        const support::ProcessResult shown =
            RunTool({"man", "--warnings", "-l", prefix + "/share/man/man1/" + program + ".1.gz"},
                    scratch.Path(), options);
        EXPECT_EQ(shown.ExitStatus, 0) << shown.Stderr;
        EXPECT_EQ(shown.Stderr, "");
        size_t at = 0;
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                    "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
            // Built piece by piece: GCC 12 wrongly sees an overlap in "\n" + string + "\n".
            std::string heading = "\n";
            heading.append(section).push_back('\n');
            const size_t found = shown.Stdout.find(heading, at);
            EXPECT_NE(found, std::string::npos) << section << " missing or out of order in\n"
                                                << shown.Stdout;
            if (found != std::string::npos) {
                at = found;
            }
        }
        size_t widest = 0;
        for (size_t start = 0; start < shown.Stdout.size();) {
            const size_t end = std::min(shown.Stdout.find('\n', start), shown.Stdout.size());
            // Characters, not bytes: the page may hold UTF-8 hyphens and quotes.
            size_t width = 0;
            for (size_t i = start; i < end; ++i) {
                width += (static_cast<unsigned char>(shown.Stdout[i]) & 0xC0) != 0x80 ? 1 : 0;
            }
            widest = std::max(widest, width);
            start = end + 1;
        }
        EXPECT_LE(widest, 80u);
    }
}

} // namespace

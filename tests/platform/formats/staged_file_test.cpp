// Staged files, and every writer that publishes through them: a file appears whole under its name
// or not at all, an earlier file of the name is kept until then, and nothing else is touched; the
// names that stand for descriptors, and links followed to the file they name.
#include "platform/formats/gif_file.h"
#include "platform/formats/png_file.h"
#include "platform/formats/staged_file.h"

#include "tests/support/gif_reader.h"
#include "tests/support/png_reader.h"
#include "tests/support/random_palette.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A screen of random indices and a random six-bit palette, the same for the same seed.
struct Picture {
    std::vector<uint8_t> Pixels;
    platform::DacPalette Palette;
};

Picture RandomPicture(uint32_t seed) {
    std::mt19937 random(seed);
    Picture picture{std::vector<uint8_t>(platform::ScreenWidth * platform::ScreenHeight), {}};
    for (uint8_t& p : picture.Pixels) {
        p = static_cast<uint8_t>(random() & 0xFF);
    }
    picture.Palette = support::RandomPalette(random);
    return picture;
}

// Bytes enough that a write of them passes any small file-size limit.
std::string RandomText(uint32_t seed) {
    std::mt19937 random(seed);
    std::string text(64 * 1024, ' ');
    for (char& c : text) {
        c = static_cast<char>('a' + random() % 26);
    }
    return text;
}

bool WriteStaged(const std::string& path, uint32_t seed, std::string* error) {
    platform::StagedFile file;
    if (!platform::OpenStagedFile(path, file, error)) {
        return false;
    }
    const std::string text = RandomText(seed);
    std::fwrite(text.data(), 1, text.size(), file.Stream);
    return platform::PublishStagedFile(file, error);
}

bool HoldsStaged(const std::string& path, uint32_t seed) {
    return support::ReadFile(path) == RandomText(seed);
}

bool WritePng(const std::string& path, uint32_t seed, std::string* error) {
    const Picture picture = RandomPicture(seed);
    return platform::WriteIndexedPng(path, picture.Pixels.data(), platform::ScreenWidth,
                                     platform::ScreenHeight, picture.Palette,
                                     platform::PixelAspect::Vga, error);
}

bool HoldsPng(const std::string& path, uint32_t seed) {
    support::IndexedPng png;
    return support::ReadIndexedPng(path, png) && png.Indices == RandomPicture(seed).Pixels;
}

bool WriteGif(const std::string& path, uint32_t seed, std::string* error) {
    const Picture picture = RandomPicture(seed);
    platform::GifAnimation animation;
    return animation.Open(path, 2, platform::PixelAspect::Vga, error) &&
           animation.AddFrame(picture.Pixels.data(), picture.Palette, error) &&
           animation.Finish(error);
}

bool HoldsGif(const std::string& path, uint32_t seed) {
    support::DecodedGif gif;
    if (!support::ReadGif(path, gif)) {
        return false;
    }
    const std::vector<std::vector<uint8_t>> frames = support::ComposeFrames(gif);
    return frames.size() == 1 && frames[0] == RandomPicture(seed).Pixels;
}

struct Writer {
    const char* Name;
    // The name each test writes under, in a scratch directory of its own.
    const char* FileName;
    // Writes the file of seed to path; false, with the reason in *error, when it could not.
    bool (*Write)(const std::string& path, uint32_t seed, std::string* error);
    // Whether the file at path is the whole file of seed.
    bool (*Holds)(const std::string& path, uint32_t seed);
    // The reason a write stopped by the file-size limit gives; null where any reason will do.
    const char* SizeLimitError;
};

const Writer Writers[] = {
    {"staged file", "notes.txt", WriteStaged, HoldsStaged, nullptr},
    {"PNG", "frame.png", WritePng, HoldsPng, "File too large"},
    {"GIF", "run.gif", WriteGif, HoldsGif, nullptr},
};

TEST(StagedFile, ANameThatCannotBeCreatedFailsAndLeavesNothing) {
    for (const Writer& w : Writers) {
        SCOPED_TRACE(w.Name);
        support::ScratchDir scratch;
        scratch.WriteFile("plain-file", "not a directory");
        struct Case {
            std::string Path;
            const char* Error;
        };
        const Case cases[] = {
            {scratch.PathOf(std::string("missing/") + w.FileName), "No such file or directory"},
            {scratch.PathOf(std::string("plain-file/") + w.FileName), "Not a directory"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Path);
            std::string error;
            EXPECT_FALSE(w.Write(c.Path, 7, &error));
            EXPECT_EQ(error, c.Error);
        }
        EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{"plain-file"});
    }
}

// A link that leads round in a loop, or through more links than the system follows, names no
// file: the write fails with the system's reason and every link is left as it was, not replaced
// by a file of the name.
TEST(StagedFile, ALinkLoopFailsAndLeavesTheLinksAsTheyWere) {
    for (const Writer& w : Writers) {
        SCOPED_TRACE(w.Name);
        support::ScratchDir scratch;
        ASSERT_EQ(symlink("loop", scratch.PathOf("loop").c_str()), 0);
        ASSERT_EQ(symlink("b", scratch.PathOf("a").c_str()), 0);
        ASSERT_EQ(symlink("a", scratch.PathOf("b").c_str()), 0);
        // 50 links in a row, each to the next, the last to a file that is not there yet.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(symlink(("chain" + std::to_string(i + 1)).c_str(),
                              scratch.PathOf("chain" + std::to_string(i)).c_str()),
                      0);
        }
        for (const char* name : {"loop", "a", "b", "chain0"}) {
            SCOPED_TRACE(name);
            std::string error;
            EXPECT_FALSE(w.Write(scratch.PathOf(name), 19, &error));
            EXPECT_EQ(error, "Too many levels of symbolic links");
        }
        char target[64] = {};
        EXPECT_EQ(readlink(scratch.PathOf("loop").c_str(), target, sizeof target - 1), 4);
        EXPECT_STREQ(target, "loop");
        for (const char* name : {"loop", "a", "b", "chain0", "chain40", "chain49"}) {
            SCOPED_TRACE(name);
            struct stat status {};
            ASSERT_EQ(lstat(scratch.PathOf(name).c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
        }
        EXPECT_EQ(support::FilesIn(scratch.Path()).size(), 53u);
    }
}

// A write that fails half way (here the file-size limit, as a full disk would) reports it, leaves
// no temporary file, and leaves a file already under the name as it was. Run in a child process
// so the limit binds nothing else.
TEST(StagedFile, AWriteThatFailsHalfWayLeavesTheOldFileAndNoHalfFile) {
    for (const Writer& w : Writers) {
        SCOPED_TRACE(w.Name);
        support::ScratchDir scratch;
        const std::string path = scratch.WriteFile(w.FileName, "the earlier file");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool written = w.Write(path, 11, &error);
            const bool told =
                w.SizeLimitError != nullptr ? error == w.SizeLimitError : !error.empty();
            _exit(!written && told ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "the write did not fail, or not with the size limit's error";
        EXPECT_EQ(support::ReadFile(path), "the earlier file");
        EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{w.FileName});
    }
}

TEST(StagedFile, ReplacesAnEarlierFileWhole) {
    for (const Writer& w : Writers) {
        SCOPED_TRACE(w.Name);
        support::ScratchDir scratch;
        const std::string path = scratch.WriteFile(w.FileName, "the earlier file");
        std::string error;
        ASSERT_TRUE(w.Write(path, 13, &error)) << error;
        EXPECT_TRUE(w.Holds(path, 13));
        EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{w.FileName});
    }
}

// The file is staged under a name of its own making, so a file that merely looks like a
// temporary twin is someone else's and survives.
TEST(StagedFile, AnUnrelatedTmpFileBesideTheNameSurvives) {
    for (const Writer& w : Writers) {
        SCOPED_TRACE(w.Name);
        support::ScratchDir scratch;
        const std::string twin = std::string(w.FileName) + ".tmp";
        scratch.WriteFile(twin, "an unrelated file");
        std::string error;
        ASSERT_TRUE(w.Write(scratch.PathOf(w.FileName), 17, &error)) << error;
        EXPECT_EQ(support::ReadFile(scratch.PathOf(twin)), "an unrelated file");
        EXPECT_EQ(support::FilesIn(scratch.Path()), (std::vector<std::string>{w.FileName, twin}));
    }
}

TEST(StagedFile, KnowsTheNamesThatStandForDescriptors) {
    struct Case {
        const char* Name;
        std::optional<int> Descriptor;
    };
    const Case cases[] = {
        {"/dev/stdin", 0},
        {"/dev/stdout", 1},
        {"/dev/stderr", 2},
        {"/dev/fd/7", 7},
        {"/proc/self/fd/12", 12},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/1x", std::nullopt},
        {"/dev/fd/-1", std::nullopt},
        {"dev/stdout", std::nullopt},
        {"/dev/stdout2", std::nullopt},
        {"/proc/1/fd/1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(platform::DescriptorNamed(c.Name), c.Descriptor);
    }
}

TEST(StagedFile, FollowsChainsOfLinksToTheFileTheyName) {
    support::ScratchDir scratch;
    scratch.MakeDirectory("a");
    ASSERT_EQ(symlink("a/b.txt", scratch.PathOf("one").c_str()), 0);
    ASSERT_EQ(symlink("../one", scratch.PathOf("a/two").c_str()), 0);
    ASSERT_EQ(symlink("/dev/stdout", scratch.PathOf("out").c_str()), 0);
    EXPECT_EQ(platform::FollowLinks(scratch.PathOf("a/two")), scratch.PathOf("a/../a/b.txt"));
    EXPECT_EQ(platform::FollowLinks(scratch.PathOf("out")), "/dev/stdout");
    EXPECT_EQ(platform::FollowLinks(scratch.PathOf("plain")), scratch.PathOf("plain"));
    ASSERT_EQ(symlink("loop", scratch.PathOf("loop").c_str()), 0);
    EXPECT_EQ(platform::FollowLinks(scratch.PathOf("loop")), scratch.PathOf("loop"));
}

// Until it is published the file has no name at all; published, it replaces the old one whole
// and keeps its permission bits.
TEST(StagedFile, AppearsOnlyWhenPublishedAndKeepsTheReplacedPermissions) {
    support::ScratchDir scratch;
    const std::string path = scratch.WriteFile("kept.txt", "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    platform::StagedFile file;
    std::string error;
    ASSERT_TRUE(platform::OpenStagedFile(path, file, &error)) << error;
    EXPECT_EQ(file.Way, platform::Staging::Unnamed);
    std::fputs("new", file.Stream);
    std::fflush(file.Stream);
    EXPECT_EQ(support::ReadFile(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);
    ASSERT_TRUE(platform::PublishStagedFile(file, &error)) << error;
    EXPECT_EQ(support::ReadFile(path), "new");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);

    ASSERT_TRUE(platform::OpenStagedFile(scratch.PathOf("dropped.txt"), file, &error)) << error;
    std::fputs("never seen", file.Stream);
    platform::DiscardStagedFile(file);
    EXPECT_FALSE(std::filesystem::exists(scratch.PathOf("dropped.txt")));
}

TEST(StagedFile, ADescriptorIsWrittenAsItIs) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    platform::StagedFile file;
    std::string error;
    ASSERT_TRUE(platform::OpenStagedFile("/dev/fd/" + std::to_string(ends[1]), file, &error))
        << error;
    EXPECT_EQ(file.Way, platform::Staging::Direct);
    std::fputs("through the pipe", file.Stream);
    ASSERT_TRUE(platform::PublishStagedFile(file, &error)) << error;
    close(ends[1]);
    char got[64] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    close(ends[0]);
}

// A named pipe is opened only once it has a reader; until then the stop is asked between short
// waits, and the open gives up when it answers yes. Once a reader has it, a write that finds the
// pipe full waits for the reader, asking stop meanwhile, and everything reaches the reader.
int StopQuestions = 0;

bool StopOnThirdQuestion() {
    return ++StopQuestions >= 3;
}

bool NeverStop() {
    ++StopQuestions;
    return false;
}

TEST(StagedFile, ANamedPipeWaitsForItsReaderAndGivesUpWhenAStopIsAsked) {
    support::ScratchDir scratch;
    const std::string path = scratch.PathOf("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    platform::StagedFile file;
    std::string error;
    StopQuestions = 0;
    EXPECT_FALSE(platform::OpenStagedFile(path, file, &error, StopOnThirdQuestion));
    EXPECT_EQ(StopQuestions, 3);
    EXPECT_EQ(error, "stopped while waiting for a reader");
    EXPECT_EQ(file.Stream, nullptr);

    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    StopQuestions = 0;
    ASSERT_TRUE(platform::OpenStagedFile(path, file, &error, NeverStop)) << error;
    EXPECT_EQ(StopQuestions, 0) << "a pipe with a reader opens at once";
    EXPECT_EQ(file.Way, platform::Staging::Direct);
    // The reader starts reading only once the pipe is long full.
    std::string got;
    std::thread reading([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        ssize_t n = 0;
        while ((n = read(reader, buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    const std::string more(1 << 20, 'x');
    std::fputs("through the named pipe", file.Stream);
    EXPECT_EQ(std::fwrite(more.data(), 1, more.size(), file.Stream), more.size());
    EXPECT_TRUE(platform::PublishStagedFile(file, &error)) << error;
    reading.join();
    EXPECT_GT(StopQuestions, 0) << "the full pipe was waited for";
    EXPECT_FALSE(platform::WritingWasStopped(file));
    EXPECT_TRUE(got == "through the named pipe" + more) << got.size() << " bytes";
    close(reader);
}

// A name as the twins of a file of that name are called: ".NAME.kalidrome-" and six letters or
// digits.
std::string TwinOf(const std::string& name, const std::string& six) {
    std::string twin = ".";
    return twin.append(name).append(".kalidrome-").append(six);
}

// Only a twin that no writer holds goes, and only one that is certainly a twin: the name of
// exactly that form, a regular file of this user's with one link and some permission bits. Links
// are never followed; a look-alike of another form, another file's twin, a held twin or one still
// being made (no permission bits yet) stays.
TEST(StagedFile, OnlyStaleTwinsOfTheNameAreRemoved) {
    support::ScratchDir scratch;
    scratch.WriteFile("out.txt", "the file");
    const std::vector<std::string> stale = {TwinOf("out.txt", "AbC123"),
                                            TwinOf("out.txt", "zzzzzz")};
    for (const std::string& name : stale) {
        scratch.WriteFile(name, "left by a killed run");
    }
    std::vector<std::string> kept = {
        "out.txt",
        "out.txt.AbC123",                // the form of an older twin, which a user may have
        TwinOf("out.txt", "AbC12"),      // five characters
        TwinOf("out.txt", "AbC1234"),    // seven
        TwinOf("out.txt", "AbC_23"),     // not a letter or digit
        TwinOf("other.txt", "AbC123"),   // another file's twin
        ".out.txt.kalidrome-AbC123.png", // more after the six
        TwinOf("out.txt", "Locked"),     // held by a writer
        TwinOf("out.txt", "Born00"),     // a writer's, before its lock: no permission bits
        TwinOf("out.txt", "Linked"),     // one of two links
        "second-link",
        TwinOf("out.txt", "Symlnk"), // a symbolic link, to a file that must stay
        "target",
        TwinOf("out.txt", "Folder"), // a folder
        TwinOf("out.txt", "Fifo00"), // a named pipe
    };
    for (const std::string& name : {kept[1], kept[2], kept[3], kept[4], kept[5], kept[6], kept[7],
                                    kept[8], kept[9], kept[12]}) {
        scratch.WriteFile(name, "someone's");
    }
    ASSERT_EQ(chmod(scratch.PathOf(TwinOf("out.txt", "Born00")).c_str(), 0), 0);
    ASSERT_EQ(link(scratch.PathOf(TwinOf("out.txt", "Linked")).c_str(),
                   scratch.PathOf("second-link").c_str()),
              0);
    ASSERT_EQ(symlink("target", scratch.PathOf(TwinOf("out.txt", "Symlnk")).c_str()), 0);
    scratch.MakeDirectory(TwinOf("out.txt", "Folder"));
    ASSERT_EQ(mkfifo(scratch.PathOf(TwinOf("out.txt", "Fifo00")).c_str(), 0644), 0);
    if (geteuid() == 0) {
        const std::string others = TwinOf("out.txt", "Others");
        scratch.WriteFile(others, "another user's");
        ASSERT_EQ(chown(scratch.PathOf(others).c_str(), 65534, 65534), 0);
        kept.push_back(others);
    }
    const int held = open(scratch.PathOf(TwinOf("out.txt", "Locked")).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    // Through a link to the file, as the file's own folder holds its twins.
    scratch.MakeDirectory("elsewhere");
    ASSERT_EQ(symlink("../out.txt", scratch.PathOf("elsewhere/link.txt").c_str()), 0);
    platform::RemoveStaleTwinsOf(scratch.PathOf("elsewhere/link.txt"));
    close(held);

    std::sort(kept.begin(), kept.end());
    std::vector<std::string> left = support::FilesIn(scratch.Path());
    left.erase(std::remove(left.begin(), left.end(), "elsewhere"), left.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(support::ReadFile(scratch.PathOf("target")), "someone's");
}

// A name too long for the readable form has twins named by its digest instead, and those of a
// name that cannot be read from them are found by their file's name alone.
TEST(StagedFile, StaleTwinsOfLongNamesAndOfAFolderOfFramesAreRemoved) {
    support::ScratchDir scratch;
    const std::string longName = std::string(250, 'n') + ".txt";
    uint64_t hash = 0xcbf29ce484222325;
    for (const char c : longName) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    const std::string longTwin = std::string(".kalidrome-") + digits + "-Q1w2E3";
    scratch.WriteFile(longName, "the file");
    scratch.WriteFile(longTwin, "left by a killed run");
    platform::RemoveStaleTwinsOf(scratch.PathOf(longName));
    EXPECT_EQ(support::FilesIn(scratch.Path()), std::vector<std::string>{longName});

    scratch.MakeDirectory("frames");
    scratch.WriteFile("frames/" + TwinOf("frame-00001.png", "aaaaaa"), "stale");
    scratch.WriteFile("frames/" + TwinOf("frame-123456.png", "bbbbbb"), "stale");
    scratch.WriteFile("frames/" + TwinOf("notes.txt", "cccccc"), "another file's");
    platform::RemoveStaleTwinsIn(scratch.PathOf("frames"), [](std::string_view name) {
        return name.starts_with("frame-") && name.ends_with(".png");
    });
    EXPECT_EQ(support::FilesIn(scratch.PathOf("frames")),
              std::vector<std::string>{TwinOf("notes.txt", "cccccc")});
}

} // namespace

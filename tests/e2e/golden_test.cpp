// The whole picture, frame by frame, over one cycle of the caption: the shipped mesh through the
// demo's own driver on the recorder must give exactly the committed digests.
#include "raster/cpu_path.h"
#include "tests/support/digest_list.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The four captions last 301 + 391 + 721 + 391 frames; then the title starts again, so these
// frames show every caption state once and the mesh in every orientation five times.
constexpr uint64_t CycleFrames = 1804;
// The simulated clock the list was recorded with, which decides the frame-rate readout.
constexpr char RecordedFps[] = "70";
constexpr char GoldenList[] = KALIDROME_SOURCE_DIR "/tests/golden/frames.txt";

std::vector<uint64_t> CommittedDigests() {
    const std::string text = support::ReadFile(GoldenList);
    std::vector<uint64_t> digests;
    std::string error;
    EXPECT_TRUE(support::ParseDigestList(text, digests, &error)) << GoldenList << ": " << error;
    return digests;
}

// One line for a whole mismatch: the first frame that differs and how many do, not a wall of
// digests.
std::string DescribeMismatch(const std::vector<uint64_t>& committed,
                             const std::vector<uint64_t>& recorded) {
    size_t differ = 0;
    size_t first = 0;
    for (size_t n = 0; n < committed.size() && n < recorded.size(); ++n) {
        if (committed[n] != recorded[n] && differ++ == 0) {
            first = n;
        }
    }
    if (differ == 0) {
        return "";
    }
    return std::to_string(differ) + " of " + std::to_string(committed.size()) +
           " frames differ from tests/golden/frames.txt; the first is frame " +
           std::to_string(first) + ": committed " + support::DigestText(committed[first]) +
           ", recorded " + support::DigestText(recorded[first]) +
           ". Look at it with kalidrome-record --frames " + std::to_string(first + 1) +
           " --first " + std::to_string(first) +
           " --png DIR; regenerate the list only if the picture was changed on purpose";
}

struct Recording {
    support::ProcessResult Run;
    std::vector<uint64_t> Digests;
};

// One caption cycle through kalidrome-record with KALIDROME_CPU set to setting, or unset.
Recording RecordCycle(const std::optional<std::string>& setting) {
    support::ScratchDir scratch;
    const std::string mesh = support::ReadFile(KALIDROME_SOURCE_DIR "/kalidrome.vrx");
    EXPECT_FALSE(mesh.empty()) << "the shipped kalidrome.vrx is missing";
    scratch.WriteFile("kalidrome.vrx", mesh);
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record",
                    "--frames",
                    std::to_string(CycleFrames),
                    "--fps",
                    RecordedFps,
                    "--digests",
                    "frames.txt"};
    options.Environment = {{"KALIDROME_CPU", setting}};
    options.WorkingDirectory = scratch.Path();
    Recording recording{support::RunProcess(options), {}};
    std::string error;
    EXPECT_TRUE(support::ParseDigestList(support::ReadFile(scratch.PathOf("frames.txt")),
                                         recording.Digests, &error))
        << error;
    return recording;
}

TEST(GoldenFrames, EveryFrameOfTheCycleMatchesTheCommittedList) {
    const std::vector<uint64_t> committed = CommittedDigests();
    ASSERT_EQ(committed.size(), CycleFrames) << "the committed list covers one whole caption cycle";
    const Recording recording = RecordCycle(std::nullopt);
    ASSERT_EQ(recording.Run.ExitStatus, 0) << recording.Run.Stdout << recording.Run.Stderr;
    EXPECT_EQ(recording.Run.Stderr, "");
    ASSERT_EQ(recording.Digests.size(), CycleFrames);
    const std::string mismatch = DescribeMismatch(committed, recording.Digests);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

// Every code path this processor has draws the same frames, and a setting that names no path, or
// one this processor lacks, says so and falls back to the plain path, whose frames are the same.
TEST(GoldenFrames, EveryCodePathGivesTheSameFrames) {
    const std::vector<uint64_t> committed = CommittedDigests();
    ASSERT_EQ(committed.size(), CycleFrames);
    struct Case {
        std::string Setting;
        bool Warned;
    };
    std::vector<Case> cases;
    for (const raster::CpuPath path : raster::AllCpuPaths()) {
        const bool available = std::ranges::find(raster::AvailableCpuPaths(), path) !=
                               raster::AvailableCpuPaths().end();
        cases.push_back({std::string(raster::CpuPathName(path)), !available});
    }
    // The names of another processor's paths are no paths here.
    for (const char* other : {"sse2", "avx2", "avx512", "neon"}) {
        if (std::ranges::none_of(raster::AllCpuPaths(), [&](raster::CpuPath path) {
                return raster::CpuPathName(path) == other;
            })) {
            cases.push_back({other, true});
        }
    }
    cases.push_back({"fastest", true});
    for (const Case& c : cases) {
        SCOPED_TRACE("KALIDROME_CPU=" + c.Setting);
        const Recording recording = RecordCycle(c.Setting);
        ASSERT_EQ(recording.Run.ExitStatus, 0) << recording.Run.Stdout << recording.Run.Stderr;
        if (c.Warned) {
            EXPECT_EQ(recording.Run.Stderr.rfind("kalidrome-record: KALIDROME_CPU", 0), 0u)
                << recording.Run.Stderr;
            EXPECT_NE(recording.Run.Stderr.find("'" + c.Setting + "'"), std::string::npos)
                << recording.Run.Stderr;
            EXPECT_NE(recording.Run.Stderr.find("taking baseline"), std::string::npos);
        } else {
            EXPECT_EQ(recording.Run.Stderr, "");
        }
        ASSERT_EQ(recording.Digests.size(), CycleFrames);
        const std::string mismatch = DescribeMismatch(committed, recording.Digests);
        EXPECT_TRUE(mismatch.empty()) << mismatch;
    }
}

// The list is read strictly: a damaged or reordered line is refused rather than compared.
TEST(GoldenFrames, TheListReaderRefusesLinesOutOfForm) {
    struct Case {
        const char* Text;
        size_t Read;
    };
    const Case cases[] = {
        {"0 0123456789abcdef\n1 fedcba9876543210\n", 2},
        {"", 0},
        {"0 0123456789abcdef\n2 fedcba9876543210\n", 1},
        {"1 0123456789abcdef\n", 0},
        {"00 0123456789abcdef\n", 0},
        {"0 0123456789ABCDEF\n", 0},
        {"0 0123456789abcde\n", 0},
        {"0 0123456789abcdef0\n", 0},
        {"0  0123456789abcdef\n", 0},
        {"0 0123456789abcdef \n", 0},
        {"0 0123456789abcdef\r\n", 0},
        {"0 0123456789abcdef\n1 fedcba9876543210", 1},
        {"+0 0123456789abcdef\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::vector<uint64_t> digests;
        const bool whole = support::ParseDigestList(c.Text, digests);
        EXPECT_EQ(digests.size(), c.Read);
        EXPECT_EQ(whole, c.Read == 2 || std::string(c.Text).empty());
    }
    std::vector<uint64_t> digests;
    ASSERT_TRUE(support::ParseDigestList("0 0123456789abcdef\n1 fedcba9876543210\n", digests));
    EXPECT_EQ(digests, (std::vector<uint64_t>{0x0123456789abcdef, 0xfedcba9876543210}));
}

TEST(GoldenFrames, AMismatchIsReportedByItsFirstFrameAndItsCount) {
    const std::vector<uint64_t> committed = {1, 2, 3, 4, 5};
    EXPECT_EQ(DescribeMismatch(committed, committed), "");
    const std::string report = DescribeMismatch(committed, {1, 2, 7, 4, 9});
    EXPECT_EQ(report.find("2 of 5 frames differ"), 0u) << report;
    EXPECT_NE(report.find("the first is frame 2: committed 0000000000000003, recorded "
                          "0000000000000007"),
              std::string::npos)
        << report;
}

} // namespace

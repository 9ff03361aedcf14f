// Meshes the shipped one never is, through the demo's own driver on the recorder: degenerate,
// behind the eye, in the eye's plane, at the edge of single precision. Each runs a whole turn and
// ends cleanly; in the sanitizer build any report would end the process first.
#include "tests/support/digest_list.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "transform/angle_tables.h"
#include "transform/vertex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int Vertices = 42;
constexpr int Faces = 80;
// Both angles count n mod 360, so one turn shows every orientation the demo ever shows.
constexpr int TurnFrames = 360;

struct Point {
    double X;
    double Y;
    double Z;
};

using MeshPoints = std::array<Point, Vertices>;

// The faces every adversarial mesh shares: face f has vertex f mod 42 as its first corner, so
// every vertex is projected, and two more corners from a fixed pseudo-random sequence, so faces
// of both windings and of every size occur.
std::string FaceRecords() {
    std::string text;
    uint32_t state = 2024;
    auto nextIndex = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % Vertices);
    };
    for (int f = 0; f < Faces; ++f) {
        const int b = nextIndex();
        const int c = nextIndex();
        text += std::to_string(f % Vertices) + " " + std::to_string(b) + " " + std::to_string(c) +
                " 0 0 " + std::to_string(f) + "\n";
    }
    return text;
}

// Vertex records "n x y z". Nine significant digits keep every value the tests rely on exact:
// the loader reads whole numbers exactly, and the near-limit values need no more.
std::string MeshText(const MeshPoints& points) {
    std::string text;
    for (int n = 0; n < Vertices; ++n) {
        const Point& p = points[static_cast<size_t>(n)];
        char line[128];
        std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g\n", n, p.X, p.Y, p.Z);
        text += line;
    }
    return text + FaceRecords();
}

MeshPoints AllAtTheOrigin() {
    MeshPoints points{};
    return points;
}

// Columns and rows far beyond the screen, and beyond 16 and 32 bits once projected; every point
// starts behind the eye (depth below -230), some just behind it, where the projection grows
// without bound.
MeshPoints FarOutsideAndBehindTheEye() {
    constexpr std::array<double, 6> Spread = {1.0, 10.0, 1e3, 1e5, 1e7, 1e9};
    constexpr std::array<double, 5> BehindBy = {1e-9, 0.5, 1.0, 1e3, 1e8};
    MeshPoints points{};
    for (int n = 0; n < Vertices; ++n) {
        const double spread = Spread[static_cast<size_t>(n) % Spread.size()];
        points[static_cast<size_t>(n)] = {
            ((n * 7) % 11 - 5) * spread,
            ((n * 5) % 9 - 4) * spread,
            -230.0 - BehindBy[static_cast<size_t>(n) % BehindBy.size()],
        };
    }
    return points;
}

// Four points on the axes, 230 from the origin, whose depth the turns bring to exactly -230 (the
// eye's plane) at some frame; the rest an ordinary small mesh around them. Whole numbers, so
// the loader reads them exactly.
MeshPoints ThroughTheEyesPlane() {
    MeshPoints points{};
    points[0] = {0, 0, -230};
    points[1] = {0, -230, 0};
    points[2] = {0, 0, 230};
    points[3] = {0, 230, 0};
    for (int n = 4; n < Vertices; ++n) {
        points[static_cast<size_t>(n)] = {40.0 * (n % 7 - 3), 30.0 * (n % 5 - 2),
                                          20.0 * (n % 3 - 1)};
    }
    return points;
}

// Coordinates the loader still accepts, whose single-precision copies are at or near the largest
// finite single: the turns overflow them to infinity and on to NaN.
MeshPoints NearTheSinglePrecisionLimit() {
    constexpr std::array<double, 6> Values = {3.0e38,        -3.0e38, 3.4028235e38,
                                              -3.4028235e38, 1e38,    0.0};
    MeshPoints points{};
    for (int n = 0; n < Vertices; ++n) {
        points[static_cast<size_t>(n)] = {Values[static_cast<size_t>(n) % Values.size()],
                                          Values[static_cast<size_t>(n * 5 + 1) % Values.size()],
                                          Values[static_cast<size_t>(n * 7 + 2) % Values.size()]};
    }
    return points;
}

struct Recording {
    support::ProcessResult Run;
    std::vector<uint64_t> Digests;
    std::string DigestError;
};

// Runs the recorder for a whole turn in a scratch directory holding the mesh; extra arguments
// ask for more files.
Recording Record(const support::ScratchDir& scratch, const MeshPoints& points,
                 const std::vector<std::string>& extra = {}) {
    scratch.WriteFile("kalidrome.vrx", MeshText(points));
    support::ProcessOptions options;
    options.Argv = {KALIDROME_BIN_DIR "/kalidrome-record", "--frames", std::to_string(TurnFrames),
                    "--digests", "digests.txt"};
    options.Argv.insert(options.Argv.end(), extra.begin(), extra.end());
    options.WorkingDirectory = scratch.Path();
    Recording recording;
    recording.Run = support::RunProcess(options);
    support::ParseDigestList(support::ReadFile(scratch.PathOf("digests.txt")), recording.Digests,
                             &recording.DigestError);
    return recording;
}

TEST(AdversarialMesh, EachRunsAWholeTurnThroughTheDriverAndEndsCleanly) {
    struct Case {
        const char* Name;
        std::function<MeshPoints()> Points;
    };
    const Case cases[] = {
        {"every vertex at the origin", AllAtTheOrigin},
        {"far outside the screen and behind the eye", FarOutsideAndBehindTheEye},
        {"through the eye's plane", ThroughTheEyesPlane},
        {"near the single-precision limit", NearTheSinglePrecisionLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        support::ScratchDir scratch;
        const Recording recording = Record(scratch, c.Points());
        EXPECT_FALSE(recording.Run.TimedOut);
        EXPECT_EQ(recording.Run.Signal, 0);
        EXPECT_EQ(recording.Run.ExitStatus, 0) << recording.Run.Stdout << recording.Run.Stderr;
        // A sanitizer report, or anything else gone wrong, would say so here.
        EXPECT_EQ(recording.Run.Stderr, "");
        EXPECT_EQ(recording.DigestError, "");
        EXPECT_EQ(recording.Digests.size(), static_cast<size_t>(TurnFrames));
    }
}

// Every face of a mesh whose vertices all coincide has no area, so none is ever filled: each
// frame shows nothing but the caption in rows 1..8 and the frame rate in rows 182..189.
TEST(AdversarialMesh, ADegenerateMeshShowsOnlyTheTexts) {
    support::ScratchDir scratch;
    const Recording recording = Record(scratch, AllAtTheOrigin(), {"--png", "frames"});
    ASSERT_EQ(recording.Run.ExitStatus, 0) << recording.Run.Stdout << recording.Run.Stderr;
    for (int n = 0; n < TurnFrames; n += 37) {
        SCOPED_TRACE(n);
        char name[64];
        std::snprintf(name, sizeof name, "frames/frame-%05d.png", n);
        support::IndexedPng png;
        std::string error;
        ASSERT_TRUE(support::ReadIndexedPng(scratch.PathOf(name), png, &error)) << error;
        ASSERT_EQ(png.Width, 320);
        ASSERT_EQ(png.Height, 200);
        int lit = 0;
        for (int y = 9; y < 182; ++y) {
            for (int x = 0; x < 320; ++x) {
                lit += png.At(x, y) != 0;
            }
        }
        EXPECT_EQ(lit, 0);
        int text = 0;
        for (int y = 1; y <= 8; ++y) {
            for (int x = 0; x < 320; ++x) {
                text += png.At(x, y) != 0;
            }
        }
        EXPECT_GT(text, 0) << "the caption is drawn whatever the mesh";
    }
}

// The eye's-plane mesh is only a test of that plane if its depth truly reaches -230 exactly:
// the real vertex transform, turned as the driver turns it, must bring every one of its four
// axis points there within the recorded turn.
TEST(AdversarialMesh, TheEyesPlaneMeshReachesDepthMinus230Exactly) {
    transform::InitAngleTables();
    const MeshPoints points = ThroughTheEyesPlane();
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const Point& p = points[static_cast<size_t>(n)];
        transform::Vertex v{};
        v.ModelX = p.X;
        v.ModelY = p.Y;
        v.ModelZ = p.Z;
        v.Rotate(0, 0, 0);
        std::vector<int> inThePlane;
        for (int frame = 0; frame < TurnFrames; ++frame) {
            // The projection's sum, in the extended precision the system computes it in.
            if (x87::Extended(v.RotatedZ) + transform::ViewDistance == x87::Extended(0)) {
                inThePlane.push_back(frame);
            }
            v.Rotate(1, 0, 1);
        }
        EXPECT_FALSE(inThePlane.empty()) << "never in the eye's plane";
    }
}

} // namespace

// The face pass: depth shades, their colours, the facing test and its 16-bit narrowing.
#include "app/face_pass.h"

#include "app/mesh.h"
#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/triangle.h"
#include "tests/support/random_picture.h"
#include "tests/support/shipped_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace app {
namespace {

using raster::BackBuffer;
using Picture = std::array<uint8_t, raster::BufferSize>;

struct ScreenPoint {
    int16_t X;
    int16_t Y;
};

// A vertex whose projection lands on (x, y) at the given depth: at depth 0 the projection is
// exactly offset + centre, deeper it is scaled towards the centre by 230 / (depth + 230).
transform::Vertex VertexAt(ScreenPoint p, double depth = 0.0) {
    const double scale = (depth + 230.0) / 230.0;
    transform::Vertex v{};
    v.RotatedX = (p.X - 160.0) * scale;
    v.RotatedY = (p.Y - 100.0) * scale;
    v.RotatedZ = depth;
    return v;
}

uint8_t At(int x, int y) {
    return BackBuffer[static_cast<size_t>(y * raster::ScreenWidth + x)];
}

TEST(FaceShade, RoundsSevenHundredTwentyLessTheDepthsTiesToEven) {
    struct Case {
        double a, b, c;
        int16_t shade;
    };
    const Case cases[] = {
        {0, 0, 0, 720},
        {0.5, 0, 0, 720},  // 719.5 goes to the even 720
        {-0.5, 0, 0, 720}, // 720.5 as well
        {1.5, 0, 0, 718},  // 718.5
        {-1.5, 0, 0, 722}, // 721.5
        {0.49, 0, 0, 720},
        {0.51, 0, 0, 719},
        {100, 200, 300, 120},
        {700, 10, 10, 0},
        {720, 0, 1, -1},
        {-69280, 0, 0, 4464},   // 70000 keeps its low 16 bits
        {-39280, 0, 0, -25536}, // 40000 reads back as negative in 16 bits
        // In extended precision 721.5 - 2^-50 stays below the half and rounds down; in double it
        // would collapse to 721.5 and round to the even 722.
        {-1.5, std::ldexp(1.0, -50), 0, 721},
        // No 32-bit answer: the integer indefinite, whose low 16 bits are 0.
        {-3e9, 0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
        {-std::numeric_limits<double>::infinity(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b << ", " << c.c);
        EXPECT_EQ(FaceShade(c.a, c.b, c.c), c.shade);
    }
}

TEST(FaceShade, SubtractsTheDepthsInOrder) {
    // One depth at a time: 720 - 2^80 loses the 720 to the 64-bit significand, so taking -2^80
    // away again gives 0, where 720 - (2^80 - 2^80) would give 720.
    const double big = std::ldexp(1.0, 80);
    EXPECT_EQ(FaceShade(big, -big, 0), 0);
    EXPECT_EQ(FaceShade(big, 0, -big), 0);
    EXPECT_EQ(FaceShade(0, big, -big), 0);
}

TEST(FaceColour, KeepsTheLowEightBitsOfTheShade) {
    struct Case {
        int16_t shade;
        uint8_t colour;
    };
    const Case cases[] = {{720, 208}, {256, 0},  {300, 44},    {-1, 255},   {255, 255},
                          {0, 0},     {-256, 0}, {-25536, 64}, {32767, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shade);
        EXPECT_EQ(FaceColour(c.shade), c.colour);
    }
}

// A face is drawn exactly as FillTriangle draws its projection, or not at all.
TEST(DrawFace, FillsOnlyCounterClockwiseFacesAboveTheThreshold) {
    struct Case {
        const char* name;
        ScreenPoint a, b, c;
        bool filled;
    };
    // The points of each case are moved by (100, 50) so that their fill lands on the screen; the
    // facing value does not change under a move.
    const Case cases[] = {
        {"D = 100", {110, 50}, {100, 50}, {100, 60}, true},
        {"D = -100", {110, 50}, {100, 60}, {100, 50}, false},
        {"D = 6", {102, 50}, {100, 50}, {100, 53}, true},
        {"D = 5", {105, 50}, {100, 50}, {100, 51}, false},
        {"D = 0, collinear", {100, 50}, {120, 60}, {140, 70}, false},
        {"D = 32768 narrows to -32768", {356, 50}, {100, 50}, {100, 178}, false},
        {"D = 2^16 + 6 narrows to 6", {356, 51}, {100, 50}, {94, 306}, true},
        {"D = 2^16 + 5 narrows to 5", {356, 51}, {100, 50}, {95, 306}, false},
        {"D = 32767", {101, 50}, {101, -32717}, {100, 50}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        raster::ClearBuffer();
        raster::FillTriangle(c.a.X, c.a.Y, c.b.X, c.b.Y, c.c.X, c.c.Y, 150);
        const Picture filled = BackBuffer;
        ASSERT_NE(filled, Picture{}) << "the case must reach the screen to tell anything";

        raster::ClearBuffer();
        DrawFace(VertexAt(c.a), VertexAt(c.b), VertexAt(c.c), 150);
        EXPECT_EQ(BackBuffer, c.filled ? filled : Picture{});
    }
}

class FacePassTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(std::begin(Vertices), std::end(Vertices), SavedVertices.begin());
        std::copy(std::begin(Faces), std::end(Faces), SavedFaces.begin());
        std::fill(std::begin(Vertices), std::end(Vertices), transform::Vertex{});
        std::fill(std::begin(Faces), std::end(Faces), Face{0, 0, 0});
        raster::ClearBuffer();
    }
    void TearDown() override {
        std::copy(SavedVertices.begin(), SavedVertices.end(), std::begin(Vertices));
        std::copy(SavedFaces.begin(), SavedFaces.end(), std::begin(Faces));
        raster::ClearBuffer();
    }

    // A counter-clockwise triangle about the screen centre: scaling its corners towards the centre
    // by any depths keeps the centre inside it, so the centre pixel shows the face's colour.
    void PlaceTriangle(int16_t first, double da, double db, double dc) {
        Vertices[first] = VertexAt({260, 60}, da);
        Vertices[first + 1] = VertexAt({60, 60}, db);
        Vertices[first + 2] = VertexAt({160, 180}, dc);
    }

    std::array<transform::Vertex, VertexCount> SavedVertices{};
    std::array<Face, FaceCount> SavedFaces{};
};

TEST_F(FacePassTest, FillsEachFrontFaceInTheColourOfItsDepths) {
    struct Case {
        double da, db, dc;
        uint8_t colour;
    };
    const Case cases[] = {
        {0, 0, 0, 208}, {0.5, 0, 0, 208},    {-0.5, 0, 0, 208}, {230, 230, 230, 30},
        {464, 0, 0, 0}, {100, 200, 121, 43}, {-20, 0, 0, 228},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.da << ", " << c.db << ", " << c.dc);
        PlaceTriangle(0, c.da, c.db, c.dc);
        Faces[0] = {0, 1, 2};
        // A colour of 0 must be seen to overwrite, so the picture starts from another value.
        BackBuffer.fill(99);
        FacePass();
        EXPECT_EQ(At(160, 100), c.colour);
        EXPECT_EQ(At(160, 30), 99) << "above the triangle";
    }
}

TEST_F(FacePassTest, SkipsAFaceWhoseCornersRunClockwise) {
    PlaceTriangle(0, 0, 0, 0);
    Faces[0] = {0, 2, 1};
    FacePass();
    EXPECT_EQ(BackBuffer, Picture{});

    Faces[0] = {1, 2, 0}; // the same winding as 0, 1, 2
    FacePass();
    EXPECT_EQ(At(160, 100), 208);
}

TEST_F(FacePassTest, LaterFacesCoverEarlierOnes) {
    PlaceTriangle(0, 0, 0, 0);       // shade 720, colour 208
    PlaceTriangle(3, 230, 230, 230); // the same screen triangle farther off: shade 30
    Faces[0] = {0, 1, 2};
    Faces[1] = {3, 4, 5};
    FacePass();
    EXPECT_EQ(At(160, 100), 30);

    raster::ClearBuffer();
    Faces[0] = {3, 4, 5};
    Faces[1] = {0, 1, 2};
    FacePass();
    EXPECT_EQ(At(160, 100), 208);

    raster::ClearBuffer();
    Faces[1] = {0, 0, 0};
    Faces[79] = {0, 1, 2};
    FacePass();
    EXPECT_EQ(At(160, 100), 208) << "the last face is drawn too";
}

TEST_F(FacePassTest, SkipsAFaceNamingAVertexThatDoesNotExist) {
    PlaceTriangle(0, 0, 0, 0);
    const Face broken[] = {{0, 1, 42}, {-1, 1, 2}, {0, 32767, 2}, {0, 1, -32768}};
    for (const Face& face : broken) {
        SCOPED_TRACE(::testing::Message()
                     << face.IndexA << " " << face.IndexB << " " << face.IndexC);
        Faces[0] = face;
        Faces[1] = {0, 1, 2};
        raster::ClearBuffer();
        FacePass();
        EXPECT_EQ(At(160, 100), 208) << "the faces after it are still drawn";
        Faces[1] = {0, 0, 0};
        raster::ClearBuffer();
        FacePass();
        EXPECT_EQ(BackBuffer, Picture{});
    }
}

// The reference pass draws onto pictures of its own; every picture starts from the same random
// background so that the faces' exact pixels show.
void ExpectSamePassAsTheReference(const Picture& background) {
    BackBuffer = background;
    FacePassReference();
    const Picture expected = BackBuffer;
    BackBuffer = background;
    FacePass();
    const auto differ = std::mismatch(BackBuffer.begin(), BackBuffer.end(), expected.begin());
    ASSERT_TRUE(differ.first == BackBuffer.end())
        << "differ at offset " << (differ.first - BackBuffer.begin());
}

void ExpectEveryPassMatchesTheReference() {
    const std::vector<support::Orientation>& turn = support::ShippedTurn();
    std::mt19937 random(77);
    const Picture background = support::RandomPicture(random);
    for (size_t n = 0; n < turn.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "frame " << n);
        support::UseOrientation(turn[n]);
        ExpectSamePassAsTheReference(background);
    }

    const std::array<transform::Vertex, VertexCount> saved = [] {
        std::array<transform::Vertex, VertexCount> v;
        std::copy(std::begin(Vertices), std::end(Vertices), v.begin());
        return v;
    }();
    std::uniform_real_distribution<double> offset(-300.0, 300.0);
    std::uniform_real_distribution<double> depth(-229.0, 400.0);
    std::uniform_real_distribution<double> nearEye(-230.5, -229.5);
    std::bernoulli_distribution close(0.05);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(::testing::Message() << "random mesh " << i);
        for (transform::Vertex& v : Vertices) {
            v.RotatedX = offset(random);
            v.RotatedY = offset(random);
            v.RotatedZ = close(random) ? nearEye(random) : depth(random);
        }
        ExpectSamePassAsTheReference(background);
    }
    std::copy(saved.begin(), saved.end(), std::begin(Vertices));
}

// FacePass must draw what the plainly written pass draws: the demo's own mesh in every
// orientation of a turn, and meshes of random points, some of them near the eye's plane where the
// projections run far off the screen and wrap in 16 bits.
TEST(FacePass, PropertyMatchesTheReferenceOnEveryPath) {
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        ExpectEveryPassMatchesTheReference();
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

} // namespace
} // namespace app

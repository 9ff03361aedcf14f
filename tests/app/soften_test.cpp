// The soften filter: in place, in buffer order, the pixel's own value taking no part.
#include "app/soften.h"

#include "app/face_pass.h"
#include "app/mesh.h"
#include "raster/cpu_path.h"
#include "raster/display.h"
#include "tests/support/shipped_turn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace app {
namespace {

using raster::BackBuffer;
using Picture = std::array<uint8_t, raster::BufferSize>;

uint8_t& At(int x, int y) {
    return BackBuffer[static_cast<size_t>(y * raster::ScreenWidth + x)];
}

// The filter as plainly defined: offsets 320 up to 63678 in order, each the sum of the four
// neighbours (two already softened, two not yet) divided by 4 rounding down.
void SoftenByDefinition(Picture& p) {
    for (size_t k = 320; k < 63679; ++k) {
        const int sum = p[k - 320] + p[k + 320] + p[k - 1] + p[k + 1];
        p[k] = static_cast<uint8_t>(sum / 4);
    }
}

Picture RandomPicture(std::mt19937& random, int range) {
    std::uniform_int_distribution<int> value(0, range);
    Picture p{};
    for (uint8_t& pixel : p) {
        pixel = static_cast<uint8_t>(value(random));
    }
    return p;
}

TEST(Soften, LeavesAUniformPictureUnchanged) {
    const uint8_t values[] = {0, 1, 77, 208, 255};
    for (const uint8_t v : values) {
        SCOPED_TRACE(int{v});
        BackBuffer.fill(v);
        Soften();
        Picture expected;
        expected.fill(v);
        EXPECT_EQ(BackBuffer, expected);
    }
}

// The result spreads down and to the right, and back up one row, because the neighbours above and
// to the left are already softened when a pixel is computed.
TEST(Soften, SpreadsALonePixelInBufferOrder) {
    raster::ClearBuffer();
    At(100, 100) = 200;
    Soften();
    struct Case {
        int x, y;
        uint8_t value;
    };
    const Case cases[] = {
        {100, 99, 50}, {101, 99, 12},  {102, 99, 3},                 //
        {99, 100, 50}, {100, 100, 25}, {101, 100, 9}, {102, 100, 3}, //
        {99, 101, 12}, {100, 101, 9},  {101, 101, 4}, {102, 101, 1}, //
        {99, 102, 3},  {100, 102, 3},  {101, 102, 1},
    };
    Picture expected{};
    for (const Case& c : cases) {
        expected[static_cast<size_t>(c.y * raster::ScreenWidth + c.x)] = c.value;
    }
    for (int y = 0; y < raster::ScreenHeight; ++y) {
        for (int x = 0; x < raster::ScreenWidth; ++x) {
            EXPECT_EQ(At(x, y), expected[static_cast<size_t>(y * raster::ScreenWidth + x)])
                << "at " << x << ", " << y;
        }
    }
}

// Rows are not treated separately: column 0's left neighbour is the last pixel of the row above.
TEST(Soften, WrapsFromColumnZeroToTheEndOfTheRowAbove) {
    raster::ClearBuffer();
    At(0, 50) = 200;
    Soften();
    EXPECT_EQ(At(319, 49), 50);
    EXPECT_EQ(At(0, 49), 50);
    EXPECT_EQ(At(0, 50), 25);
    for (int y = 0; y <= 48; ++y) {
        for (int x = 0; x < raster::ScreenWidth; ++x) {
            EXPECT_EQ(At(x, y), 0) << "at " << x << ", " << y;
        }
    }
}

TEST(Soften, NeverChangesTheFirstRowTheLastRowOrTheLastPixelBeforeIt) {
    std::mt19937 random(99);
    for (int i = 0; i < 5; ++i) {
        BackBuffer = RandomPicture(random, 255);
        const Picture before = BackBuffer;
        Soften();
        for (size_t k = 0; k < 320; ++k) {
            ASSERT_EQ(BackBuffer[k], before[k]) << "offset " << k;
        }
        for (size_t k = 63679; k < before.size(); ++k) {
            ASSERT_EQ(BackBuffer[k], before[k]) << "offset " << k;
        }
    }
}

// The first offset at which two pictures differ, or -1: one number instead of 64,000 bytes.
int FirstDifference(const Picture& a, const Picture& b) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? -1 : static_cast<int>(at.first - a.begin());
}

// A family of pictures to soften, each drawn from its own seed.
struct Distribution {
    const char* Name;
    int Count;
    Picture (*Make)(std::mt19937& random);
};

Picture Uniform(uint8_t v) {
    Picture p;
    p.fill(v);
    return p;
}

// Sparse pictures with long runs of zero, like the border of a frame.
Picture Sparse(std::mt19937& random) {
    Picture p{};
    std::uniform_int_distribution<size_t> offset(0, p.size() - 1);
    std::uniform_int_distribution<int> count(1, 400);
    for (int n = count(random); n > 0; --n) {
        p[offset(random)] = static_cast<uint8_t>(offset(random));
    }
    return p;
}

// Values near 255, where a group's carry most often depends on the group before it: all 255
// propagates the carry through every group of the picture.
Picture NearlyFull(std::mt19937& random) {
    std::uniform_int_distribution<int> low(240, 255);
    Picture p = Uniform(255);
    std::bernoulli_distribution changed(0.05);
    for (uint8_t& pixel : p) {
        if (changed(random)) {
            pixel = static_cast<uint8_t>(low(random));
        }
    }
    return p;
}

// Flat patches of random values and sizes, as faces leave them.
Picture Patches(std::mt19937& random) {
    Picture p{};
    std::uniform_int_distribution<int> column(0, raster::ScreenWidth - 1);
    std::uniform_int_distribution<int> row(0, raster::ScreenHeight - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int n = 0; n < 30; ++n) {
        const int x1 = column(random);
        const int x2 = column(random);
        const int y1 = row(random);
        const int y2 = row(random);
        const auto v = static_cast<uint8_t>(value(random));
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) {
                p[static_cast<size_t>(y * raster::ScreenWidth + x)] = v;
            }
        }
    }
    return p;
}

const Distribution Distributions[] = {
    {"all zero", 1, [](std::mt19937&) { return Uniform(0); }},
    {"all 255", 1, [](std::mt19937&) { return Uniform(255); }},
    {"random 0..255", 400, [](std::mt19937& r) { return RandomPicture(r, 255); }},
    {"random 0..3", 100, [](std::mt19937& r) { return RandomPicture(r, 3); }},
    {"sparse", 200, Sparse},
    {"nearly full", 200, NearlyFull},
    {"patches", 100, Patches},
};

// Every code path this processor has must give the bytes of the plain definition, on every kind
// of picture, not only on the frames the demo draws.
TEST(Soften, PropertyEveryPathMatchesThePlainDefinition) {
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        for (const Distribution& d : Distributions) {
            SCOPED_TRACE(d.Name);
            std::mt19937 random(2024);
            for (int i = 0; i < d.Count; ++i) {
                Picture expected = d.Make(random);
                BackBuffer = expected;
                SoftenByDefinition(expected);
                Soften();
                ASSERT_EQ(FirstDifference(BackBuffer, expected), -1) << "picture " << i;
            }
        }
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// The pictures of the demo itself: the shipped mesh's faces in every orientation of a turn.
TEST(Soften, PropertyEveryPathMatchesThePlainDefinitionOnTheDemosFrames) {
    const std::vector<support::Orientation>& turn = support::ShippedTurn();
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        for (size_t n = 0; n < turn.size(); ++n) {
            support::UseOrientation(turn[n]);
            raster::ClearBuffer();
            FacePass();
            Picture expected = BackBuffer;
            SoftenByDefinition(expected);
            Soften();
            ASSERT_EQ(FirstDifference(BackBuffer, expected), -1) << "frame " << n;
        }
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// A picture that is 0 except for a block of pixels, and that block as the area drawn into.
struct DrawnPicture {
    Picture Pixels;
    PixelRectangle Area;
};

// The filter's worst case for spreading past the area: a whole block at 255 (or of random values),
// anywhere in the picture, also against its edges, where the pass must fall back to the whole
// picture.
DrawnPicture Block(std::mt19937& random) {
    std::uniform_int_distribution<int> column(1, raster::ScreenWidth - 2);
    std::uniform_int_distribution<int> row(1, raster::ScreenHeight - 2);
    std::uniform_int_distribution<int> value(0, 255);
    std::bernoulli_distribution full(0.5);
    const int x1 = column(random);
    const int x2 = column(random);
    const int y1 = row(random);
    const int y2 = row(random);
    const PixelRectangle area{
        static_cast<int16_t>(std::min(x1, x2)), static_cast<int16_t>(std::min(y1, y2)),
        static_cast<int16_t>(std::max(x1, x2)), static_cast<int16_t>(std::max(y1, y2))};
    const bool saturated = full(random);
    Picture p{};
    for (int y = area.Top; y <= area.Bottom; ++y) {
        for (int x = area.Left; x <= area.Right; ++x) {
            p[static_cast<size_t>(y * raster::ScreenWidth + x)] =
                static_cast<uint8_t>(saturated ? 255 : value(random));
        }
    }
    return {p, area};
}

void ExpectDrawnSoftenMatchesTheDefinition(const DrawnPicture& drawn) {
    Picture expected = drawn.Pixels;
    SoftenByDefinition(expected);
    BackBuffer = drawn.Pixels;
    SoftenDrawn(drawn.Area);
    ASSERT_EQ(FirstDifference(BackBuffer, expected), -1)
        << "area " << drawn.Area.Left << ".." << drawn.Area.Right << ", " << drawn.Area.Top << ".."
        << drawn.Area.Bottom;
}

// The soften of a frame visits only the window around what the faces drew; every path must still
// give the bytes of the whole filter, for the demo's frames, for random meshes (some reaching off
// the picture) and for blocks of full pixels, the case that spreads furthest.
TEST(SoftenDrawn, PropertyEveryPathMatchesThePlainDefinition) {
    const std::vector<support::Orientation>& turn = support::ShippedTurn();
    const std::array<transform::Vertex, VertexCount> saved = [] {
        std::array<transform::Vertex, VertexCount> v;
        std::copy(std::begin(Vertices), std::end(Vertices), v.begin());
        return v;
    }();
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        for (size_t n = 0; n < turn.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << "frame " << n);
            support::UseOrientation(turn[n]);
            raster::ClearBuffer();
            const PixelRectangle area = FacePass();
            ExpectDrawnSoftenMatchesTheDefinition({BackBuffer, area});
        }
        std::mt19937 random(5);
        std::uniform_real_distribution<double> offset(-200.0, 200.0);
        std::uniform_real_distribution<double> depth(-150.0, 300.0);
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(::testing::Message() << "random mesh " << i);
            for (transform::Vertex& v : Vertices) {
                v.RotatedX = offset(random);
                v.RotatedY = offset(random);
                v.RotatedZ = depth(random);
            }
            raster::ClearBuffer();
            const PixelRectangle area = FacePass();
            ExpectDrawnSoftenMatchesTheDefinition({BackBuffer, area});
        }
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(::testing::Message() << "block " << i);
            ExpectDrawnSoftenMatchesTheDefinition(Block(random));
        }
        BackBuffer.fill(0);
        SoftenDrawn({1, 1, 0, 0});
        EXPECT_EQ(FirstDifference(BackBuffer, Picture{}), -1) << "nothing drawn, nothing changes";
    }
    std::copy(saved.begin(), saved.end(), std::begin(Vertices));
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// Windows of every width the vector paths cut into a fixed number of blocks (1 to 8 blocks of 32
// pixels, and the widths between), each kept in its own form: the rows held in registers with the
// constants beside them, the rows held in registers with the constants read from memory, and the
// rows through memory. Saturated areas make the longest carry chains, random ones every carry
// pattern; the areas start at every alignment to the blocks.
TEST(SoftenDrawn, PropertyEveryPathMatchesThePlainDefinitionAtEveryWindowWidth) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 255);
    std::uniform_int_distribution<int> shift(0, 63);
    const int heights[] = {1, 2, 7, 60};
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        for (int width = 1; width <= 8 * 32; width += 5) {
            for (const int height : heights) {
                for (const bool saturated : {true, false}) {
                    const int left = 1 + shift(random) % (raster::ScreenWidth - 8 - width);
                    const int top = 1 + shift(random) % (raster::ScreenHeight - 8 - height);
                    const PixelRectangle area{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                              static_cast<int16_t>(left + width - 1),
                                              static_cast<int16_t>(top + height - 1)};
                    Picture p{};
                    for (int y = area.Top; y <= area.Bottom; ++y) {
                        for (int x = area.Left; x <= area.Right; ++x) {
                            p[static_cast<size_t>(y * raster::ScreenWidth + x)] =
                                static_cast<uint8_t>(saturated ? 255 : value(random));
                        }
                    }
                    SCOPED_TRACE(::testing::Message() << "width " << width << ", height " << height
                                                      << (saturated ? ", all 255" : ", random"));
                    ExpectDrawnSoftenMatchesTheDefinition({p, area});
                }
            }
        }
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// Areas whose windows reach the last rows and columns that a window may hold (rows 1 and 198,
// columns 1 and 318), where a path's words and blocks come closest to the picture's ends: the
// window's last row reads the picture's last row below it, and its blocks end at column 319.
TEST(SoftenDrawn, WindowsAtTheEdgesOfTheirRangeMatchThePlainDefinition) {
    const PixelRectangle areas[] = {
        {301, 180, 313, 193}, // the window's bottom right corner at row 198, column 318
        {2, 180, 40, 193},    // bottom left: column 1
        {2, 2, 40, 20},       // top left: row 1
        {250, 2, 313, 20},    // top right
        {2, 2, 313, 193},     // the largest window there is
        {313, 193, 313, 193}, // one pixel at the far corner
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 255);
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        SCOPED_TRACE(raster::CpuPathName(path));
        raster::UseCpuPath(path);
        for (const PixelRectangle& area : areas) {
            for (const bool saturated : {true, false}) {
                Picture p{};
                for (int y = area.Top; y <= area.Bottom; ++y) {
                    for (int x = area.Left; x <= area.Right; ++x) {
                        p[static_cast<size_t>(y * raster::ScreenWidth + x)] =
                            static_cast<uint8_t>(saturated ? 255 : value(random));
                    }
                }
                ExpectDrawnSoftenMatchesTheDefinition({p, area});
            }
        }
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// The reference the benchmark measures against is the plain definition too.
TEST(SoftenReference, MatchesThePlainDefinition) {
    std::mt19937 random(7);
    for (const Distribution& d : Distributions) {
        SCOPED_TRACE(d.Name);
        Picture expected = d.Make(random);
        BackBuffer = expected;
        SoftenByDefinition(expected);
        SoftenReference();
        ASSERT_EQ(BackBuffer, expected);
    }
}

} // namespace
} // namespace app

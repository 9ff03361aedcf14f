// Vertex: the accumulated angles, the three rotation stages and the perspective projection.
#include "transform/vertex.h"

#include "platform/pc/runtime_start.h"
#include "transform/angle_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using transform::CosOf;
using transform::SinOf;
using transform::Vertex;

class VertexTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::StartRuntime();
        transform::InitAngleTables();
    }

    static Vertex At(double x, double y, double z) {
        Vertex v{};
        v.ModelX = x;
        v.ModelY = y;
        v.ModelZ = z;
        return v;
    }

    static Vertex Rotated(double x, double y, double depth) {
        Vertex v{};
        v.RotatedX = x;
        v.RotatedY = y;
        v.RotatedZ = depth;
        return v;
    }
};

bool IsSingle(double value) {
    return static_cast<double>(static_cast<float>(value)) == value;
}

TEST_F(VertexTest, StartsWithEveryFieldZero) {
    static Vertex fresh;
    EXPECT_EQ(fresh.ModelX, 0.0);
    EXPECT_EQ(fresh.RotatedZ, 0.0);
    EXPECT_EQ(fresh.AngleX, 0);
    EXPECT_EQ(fresh.AngleZ, 0);
}

TEST_F(VertexTest, RotateByNothingGivesTheModelPointAsSingles) {
    Vertex v = At(0.1, -2.7, 1e-3);
    v.Rotate(0, 0, 0);
    EXPECT_EQ(v.RotatedX, 0.100000001490116119384765625);
    EXPECT_EQ(v.RotatedY, static_cast<double>(static_cast<float>(-2.7)));
    EXPECT_EQ(v.RotatedZ, static_cast<double>(static_cast<float>(1e-3)));
    EXPECT_EQ(v.ModelX, 0.1);
    EXPECT_EQ(v.AngleX, 0);
    EXPECT_EQ(v.AngleY, 0);
    EXPECT_EQ(v.AngleZ, 0);
}

TEST_F(VertexTest, AnglesOutsideTheTablesAreResetNotReduced) {
    struct Case {
        int16_t angle;
        int16_t step;
        int16_t expected;
    };
    const Case cases[] = {
        {359, 1, 0},       {-359, -1, 0},   {350, 20, 0},    {359, 0, 359},   {358, 5, 0},
        {10, 5, 15},       {-10, -5, -15},  {0, 359, 359},   {0, -359, -359}, {0, 360, 0},
        {200, -559, -359}, {100, 32767, 0}, {-1, -32768, 0}, {0, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " + " << c.step);
        Vertex v = At(1, 2, 3);
        v.AngleX = c.angle;
        v.Rotate(c.step, 0, 0);
        EXPECT_EQ(v.AngleX, c.expected);
        v = At(1, 2, 3);
        v.AngleY = c.angle;
        v.Rotate(0, c.step, 0);
        EXPECT_EQ(v.AngleY, c.expected);
        v = At(1, 2, 3);
        v.AngleZ = c.angle;
        v.Rotate(0, 0, c.step);
        EXPECT_EQ(v.AngleZ, c.expected);
    }
}

// The angles wrap in 16 bits before the range rule looks at them: 32767 + 1 is -32768, reset.
TEST_F(VertexTest, AngleSumsWrapInSixteenBits) {
    Vertex v = At(1, 0, 0);
    v.AngleZ = 32767;
    v.Rotate(0, 0, 1);
    EXPECT_EQ(v.AngleZ, 0);
    EXPECT_EQ(v.RotatedX, 1.0);
}

// Where the table entries are exactly 0 and 1 the stages can be followed by hand, and each shows
// its sign pattern: first' = c * first - s * second, second' = s * first + c * second.
TEST_F(VertexTest, EachStageTurnsItsPairWithTheSameSignPattern) {
    // About x by 90: y' = c y - s z, z' = s y + c z.
    Vertex v = At(0, 0, 10);
    v.Rotate(90, 0, 0);
    EXPECT_EQ(v.RotatedY, -10.0);
    EXPECT_EQ(v.RotatedZ, static_cast<float>(static_cast<double>(10.0L * CosOf(90))));
    // About y by 90: x' = c x - s z (not c x + s z), z' = s x + c z.
    v = At(0, 0, 10);
    v.Rotate(0, 90, 0);
    EXPECT_EQ(v.RotatedX, -10.0);
    v = At(10, 0, 0);
    v.Rotate(0, 90, 0);
    EXPECT_EQ(v.RotatedZ, 10.0);
    // About z by 90: x' = c x - s y, y' = s x + c y.
    v = At(10, 0, 0);
    v.Rotate(0, 0, 90);
    EXPECT_EQ(v.RotatedY, 10.0);
    v = At(0, 10, 0);
    v.Rotate(0, 0, 90);
    EXPECT_EQ(v.RotatedX, -10.0);
}

// Each stage reads single-precision copies and stores doubles: with only the x angle set, the
// later stages turn by 0 degrees and pass their singles on, so every result is a single; the
// depth of the y stage is never narrowed again.
TEST_F(VertexTest, StagesReadSinglesAndStoreDoubles) {
    Vertex v = At(0.1, 0.2, 0.3);
    v.Rotate(30, 0, 0);
    EXPECT_TRUE(IsSingle(v.RotatedX));
    EXPECT_TRUE(IsSingle(v.RotatedY));
    EXPECT_TRUE(IsSingle(v.RotatedZ));

    const long double x = static_cast<float>(0.1);
    const long double y = static_cast<float>(0.2);
    const long double z = static_cast<float>(0.3);
    const long double c = CosOf(30);
    const long double s = SinOf(30);
    EXPECT_EQ(v.RotatedY, static_cast<float>(static_cast<double>(c * y - s * z)));
    EXPECT_EQ(v.RotatedZ, static_cast<float>(static_cast<double>(s * y + c * z)));

    Vertex w = At(0.1, 0.2, 0.3);
    w.Rotate(0, 30, 0);
    EXPECT_EQ(w.RotatedZ, static_cast<double>(s * x + c * z));
    EXPECT_FALSE(IsSingle(w.RotatedZ));
}

// The three stages against the rotation they stand for, in double precision: the singles and the
// tables keep the result within a few millionths of the point's size.
TEST_F(VertexTest, PropertyTurnsThePointAsTheThreeRotationsDo) {
    const double px = 31.5;
    const double py = -47.25;
    const double pz = 60.125;
    for (int a = -350; a <= 350; a += 47) {
        for (int b = -340; b <= 340; b += 61) {
            for (int g = -330; g <= 330; g += 53) {
                Vertex v = At(px, py, pz);
                v.Rotate(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(g));
                const double ra = a * std::numbers::pi / 180;
                const double rb = b * std::numbers::pi / 180;
                const double rg = g * std::numbers::pi / 180;
                const double y1 = py * std::cos(ra) - pz * std::sin(ra);
                const double z1 = py * std::sin(ra) + pz * std::cos(ra);
                const double x2 = px * std::cos(rb) - z1 * std::sin(rb);
                const double z2 = px * std::sin(rb) + z1 * std::cos(rb);
                const double x3 = x2 * std::cos(rg) - y1 * std::sin(rg);
                const double y3 = x2 * std::sin(rg) + y1 * std::cos(rg);
                SCOPED_TRACE(testing::Message() << a << " " << b << " " << g);
                ASSERT_NEAR(v.RotatedX, x3, 1e-4);
                ASSERT_NEAR(v.RotatedY, y3, 1e-4);
                ASSERT_NEAR(v.RotatedZ, z2, 1e-4);
                ASSERT_NEAR(std::hypot(v.RotatedX, v.RotatedY, v.RotatedZ), std::hypot(px, py, pz),
                            1e-4);
            }
        }
    }
}

// The bits of every field, so that a NaN compares equal to itself.
void ExpectSameBits(const Vertex& got, const Vertex& expected) {
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    EXPECT_EQ(bits(got.ModelX), bits(expected.ModelX));
    EXPECT_EQ(bits(got.ModelY), bits(expected.ModelY));
    EXPECT_EQ(bits(got.ModelZ), bits(expected.ModelZ));
    EXPECT_EQ(bits(got.RotatedX), bits(expected.RotatedX));
    EXPECT_EQ(bits(got.RotatedY), bits(expected.RotatedY));
    EXPECT_EQ(bits(got.RotatedZ), bits(expected.RotatedZ));
    EXPECT_EQ(got.AngleX, expected.AngleX);
    EXPECT_EQ(got.AngleY, expected.AngleY);
    EXPECT_EQ(got.AngleZ, expected.AngleZ);
}

// RotateEach turns every vertex exactly as Rotate does, one after another: for any number of
// vertices (whole groups and the ones left over), model points of every size and some with no
// value, angles inside the tables and beyond them, and steps that wrap in 16 bits.
TEST_F(VertexTest, PropertyRotateEachMatchesRotateOnEveryVertex) {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> coordinate(-400.0, 400.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    std::uniform_int_distribution<int> angle(-400, 400);
    std::uniform_int_distribution<int> step(-32768, 32767);
    std::uniform_int_distribution<int> kind(0, 19);
    const auto anyCoordinate = [&] {
        switch (kind(random)) {
        case 0:
            return std::ldexp(coordinate(random), exponent(random));
        case 1:
            return std::numeric_limits<double>::quiet_NaN();
        case 2:
            return -std::numeric_limits<double>::infinity();
        default:
            return coordinate(random);
        }
    };
    const auto anyStep = [&] {
        return static_cast<int16_t>(kind(random) < 15 ? angle(random) / 100 : step(random));
    };
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Vertex> vertices(static_cast<size_t>(trial % 50));
        for (Vertex& v : vertices) {
            v = At(anyCoordinate(), anyCoordinate(), anyCoordinate());
            v.AngleX = static_cast<int16_t>(angle(random));
            v.AngleY = static_cast<int16_t>(angle(random));
            v.AngleZ = static_cast<int16_t>(angle(random));
        }
        const int16_t sx = anyStep();
        const int16_t sy = anyStep();
        const int16_t sz = anyStep();
        std::vector<Vertex> expected = vertices;
        for (Vertex& v : expected) {
            v.Rotate(sx, sy, sz);
        }
        transform::RotateEach(vertices, sx, sy, sz);
        for (size_t i = 0; i < vertices.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", vertex " << i);
            ExpectSameBits(vertices[i], expected[i]);
        }
    }
}

// One degree a frame about x and z: after n turns both angles are n mod 360, and after a whole
// turn the point is exactly where it started, since each rotation starts from the model point.
TEST_F(VertexTest, AFullTurnComesBackExactly) {
    Vertex start = At(12.5, -70.25, 33.0);
    start.Rotate(0, 0, 0);
    Vertex v = start;
    for (int n = 1; n <= 720; ++n) {
        v.Rotate(1, 0, 1);
        ASSERT_EQ(v.AngleX, n % 360) << n;
        ASSERT_EQ(v.AngleY, 0) << n;
        ASSERT_EQ(v.AngleZ, n % 360) << n;
        if (n % 360 == 0) {
            EXPECT_EQ(v.RotatedX, start.RotatedX) << n;
            EXPECT_EQ(v.RotatedY, start.RotatedY) << n;
            EXPECT_EQ(v.RotatedZ, start.RotatedZ) << n;
        } else if (n == 180) {
            EXPECT_NE(v.RotatedX, start.RotatedX);
        }
    }
}

TEST_F(VertexTest, ProjectsWithThePerspectiveOfTheEyeAt230) {
    struct Case {
        double x;
        double y;
        double depth;
        int16_t column;
        int16_t row;
    };
    const Case cases[] = {
        {0, 0, 0, 160, 100},
        {0, 0, 1000, 160, 100},
        {0, 0, -229, 160, 100},
        {10, 10, 0, 170, 110},
        {10, 10, 230, 165, 105},
        {-10, -10, 0, 150, 90},
        // Halfway values go to the even integer.
        {0.5, 0.5, 0, 160, 100},
        {1.5, 1.5, 0, 162, 102},
        {-2.5, -2.5, 0, 158, 98},
        {-160.5, -100.5, 0, 0, 0},
        // Behind the eye the same formulas mirror the point.
        {10, 10, -460, 150, 90},
        // A projection of 32768 keeps its low 16 bits.
        {32608, 32668, 0, -32768, -32768},
        {65376, 65436, 0, 0, 0},
        {2147483647.0 - 160, 2147483647.0 - 100, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.depth);
        const Vertex v = Rotated(c.x, c.y, c.depth);
        EXPECT_EQ(v.ScreenX(), c.column);
        EXPECT_EQ(v.ScreenY(), c.row);
    }
}

// Where the formulas give no value the conversion gives the integer indefinite, -2147483648,
// whose low 16 bits put the point at column 0, row 0.
TEST_F(VertexTest, ProjectionsWithoutAValueGiveTheIntegerIndefinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        double y;
        double depth;
    };
    const Case cases[] = {
        {10, 10, -230},                  // in the eye's plane
        {0, 0, -230},                    // 0 / 0
        {2147483488.0, 2147483548.0, 0}, // rounds to 2^31
        {1e300, -1e300, 0},
        {1e300, 1e300, 1e-300},
        {inf, -inf, 0},
        {nan, nan, 0},
        {0, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.depth);
        const Vertex v = Rotated(c.x, c.y, c.depth);
        EXPECT_EQ(v.ScreenX(), 0);
        EXPECT_EQ(v.ScreenY(), 0);
    }
}

TEST_F(VertexTest, ProjectionChangesNothing) {
    Vertex v = At(1, 2, 3);
    v.Rotate(5, 6, 7);
    const Vertex before = v;
    (void)v.ScreenX();
    (void)v.ScreenY();
    EXPECT_EQ(v.RotatedX, before.RotatedX);
    EXPECT_EQ(v.RotatedY, before.RotatedY);
    EXPECT_EQ(v.RotatedZ, before.RotatedZ);
    EXPECT_EQ(v.AngleX, before.AngleX);
}

} // namespace

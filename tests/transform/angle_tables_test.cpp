// The angle tables: one sine and one cosine per whole degree, -359..359.
#include "transform/angle_tables.h"

#include "platform/x87/extended.h"
#include "transform/angle_values.h"

#include "platform/pc/runtime_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using transform::CosOf;
using transform::SinOf;

class AngleTables : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::StartRuntime();
        transform::InitAngleTables();
    }
};

TEST_F(AngleTables, HoldExactValuesWhereTheFunctionsAreRational) {
    struct Case {
        int16_t degrees;
        double sine;
        double cosine;
    };
    const Case cases[] = {
        {0, 0.0, 1.0},
        {30, 0.5, 0.8660254037844386},
        {90, 1.0, 0.0},
        {-90, -1.0, 0.0},
        {180, 0.0, -1.0},
        {270, -1.0, 0.0},
        {-30, -0.5, 0.8660254037844386},
        {150, 0.5, -0.8660254037844386},
        {300, -0.8660254037844386, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_NEAR(SinOf(c.degrees), c.sine, 2e-16);
        EXPECT_NEAR(CosOf(c.degrees), c.cosine, 2e-16);
    }
    EXPECT_EQ(SinOf(0), 0.0);
    EXPECT_EQ(CosOf(0), 1.0);
    EXPECT_EQ(SinOf(30), 0.5);
    EXPECT_EQ(SinOf(90), 1.0);
    EXPECT_EQ(CosOf(180), -1.0);
}

// The angle is formed with pi to 64 bits and its sine taken in extended precision: the sine of
// 180 degrees is then about 1e-19, where the double-precision formula leaves 1.2e-16.
TEST_F(AngleTables, AreComputedInExtendedPrecision) {
    const double doubleSine = std::sin(180.0 * std::numbers::pi / 180.0);
    EXPECT_GT(std::fabs(doubleSine), 1e-16);
    EXPECT_NE(SinOf(180), 0.0);
    EXPECT_LT(std::fabs(SinOf(180)), 1e-18);
    EXPECT_LT(std::fabs(CosOf(90)), 1e-18);
    EXPECT_LT(std::fabs(CosOf(-270)), 1e-18);
}

TEST_F(AngleTables, PropertySymmetricAndOnTheUnitCircle) {
    for (int i = -transform::MaxAngle; i <= transform::MaxAngle; ++i) {
        const auto d = static_cast<int16_t>(i);
        const auto minus = static_cast<int16_t>(-i);
        SCOPED_TRACE(i);
        ASSERT_EQ(SinOf(minus), -SinOf(d));
        ASSERT_EQ(CosOf(minus), CosOf(d));
        const long double s = SinOf(d);
        const long double c = CosOf(d);
        ASSERT_NEAR(static_cast<double>(s * s + c * c), 1.0, 4e-16);
        // The double formula is good to a few units in the last place within -180..180.
        const int reduced = i > 180 ? i - 360 : (i < -180 ? i + 360 : i);
        const double reference = static_cast<double>(reduced) * std::numbers::pi / 180.0;
        ASSERT_NEAR(SinOf(d), std::sin(reference), 1e-15);
        ASSERT_NEAR(CosOf(d), std::cos(reference), 1e-15);
    }
}

TEST_F(AngleTables, IndexZeroIsThe360thElement) {
    EXPECT_EQ(transform::SinTable[transform::MaxAngle], 0.0);
    EXPECT_EQ(transform::CosTable[transform::MaxAngle], 1.0);
    EXPECT_EQ(transform::SinTable[0], SinOf(-359));
    EXPECT_EQ(transform::CosTable[transform::AngleTableSize - 1], CosOf(359));
}

// Machines without an x87 copy the tables from the source; on the x87 they are computed afresh,
// and every bit must agree (kalidrome-angle-values writes the source anew).
TEST_F(AngleTables, EqualTheValuesWrittenIntoTheSource) {
    if (!x87::ExtendedIsNative) {
        GTEST_SKIP() << "the tables are computed only where long double is the x87 format";
    }
    EXPECT_EQ(std::memcmp(transform::SinTable, transform::SinValues, sizeof transform::SinTable),
              0);
    EXPECT_EQ(std::memcmp(transform::CosTable, transform::CosValues, sizeof transform::CosTable),
              0);
}

} // namespace

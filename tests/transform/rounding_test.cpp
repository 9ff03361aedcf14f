// The x87's round-to-nearest conversion to a 32-bit integer and its integer indefinite.
#include "transform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using transform::IntegerIndefinite;
using transform::RoundToInt32;

TEST(RoundToInt32, RoundsToNearestWithTiesToEven) {
    struct Case {
        long double value;
        int32_t expected;
    };
    const Case cases[] = {
        {0.0L, 0},
        {-0.0L, 0},
        {0.4L, 0},
        {0.5L, 0},
        {0.6L, 1},
        {1.5L, 2},
        {2.5L, 2},
        {160.5L, 160},
        {161.5L, 162},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {-2.6L, -3},
        {719.5L, 720},
        {720.5L, 720},
        // The nearest neighbours of a halfway value are not ties.
        {std::nextafter(2.5L, 3.0L), 3},
        {std::nextafter(2.5L, 2.0L), 2},
        {2147483647.0L, 2147483647},
        {2147483647.4L, 2147483647},
        {-2147483648.0L, -2147483648},
        {-2147483648.5L, -2147483648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(RoundToInt32(c.value), c.expected);
    }
}

TEST(RoundToInt32, GivesTheIntegerIndefiniteWhereNoIntegerFits) {
    const long double values[] = {
        2147483647.5L, // rounds to 2^31
        2147483648.0L,
        -2147483649.0L,
        -2147483648.6L,
        1e300L,
        -1e4000L,
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
        std::numeric_limits<long double>::quiet_NaN(),
    };
    for (const long double value : values) {
        SCOPED_TRACE(static_cast<double>(value));
        EXPECT_EQ(RoundToInt32(value), IntegerIndefinite);
    }
    EXPECT_EQ(IntegerIndefinite, -2147483648);
}

// Every value exactly halfway between two integers goes to the even one; every other value within
// a quarter of an integer goes to that integer.
TEST(RoundToInt32, PropertyHalfwayValuesGoToTheEvenNeighbour) {
    for (int32_t n = -5000; n <= 5000; ++n) {
        const long double half = static_cast<long double>(n) + 0.5L;
        const int32_t even = n % 2 == 0 ? n : n + 1;
        ASSERT_EQ(RoundToInt32(half), even) << n;
        ASSERT_EQ(RoundToInt32(static_cast<long double>(n) + 0.25L), n) << n;
        ASSERT_EQ(RoundToInt32(static_cast<long double>(n) - 0.25L), n) << n;
    }
}

} // namespace

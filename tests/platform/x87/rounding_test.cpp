// The x87's round-to-nearest conversion to a 32-bit integer and its integer indefinite.
#include "platform/x87/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using x87::IntegerIndefinite;

// Both forms of the conversion: each must keep every rule.
struct Conversion {
    const char* Name;
    int32_t (*Round)(long double);
};
const Conversion Conversions[] = {
    {"RoundToInt32", x87::RoundToInt32},
    {"RoundToInt32Reference", x87::RoundToInt32Reference},
};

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
    for (const Conversion& conversion : Conversions) {
        SCOPED_TRACE(conversion.Name);
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<double>(c.value));
            EXPECT_EQ(conversion.Round(c.value), c.expected);
        }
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
    for (const Conversion& conversion : Conversions) {
        SCOPED_TRACE(conversion.Name);
        for (const long double value : values) {
            SCOPED_TRACE(static_cast<double>(value));
            EXPECT_EQ(conversion.Round(value), IntegerIndefinite);
        }
    }
    EXPECT_EQ(IntegerIndefinite, -2147483648);
}

// Every value exactly halfway between two integers goes to the even one; every other value within
// a quarter of an integer goes to that integer.
TEST(RoundToInt32, PropertyHalfwayValuesGoToTheEvenNeighbour) {
    for (const Conversion& conversion : Conversions) {
        SCOPED_TRACE(conversion.Name);
        for (int32_t n = -5000; n <= 5000; ++n) {
            const long double half = static_cast<long double>(n) + 0.5L;
            const int32_t even = n % 2 == 0 ? n : n + 1;
            ASSERT_EQ(conversion.Round(half), even) << n;
            ASSERT_EQ(conversion.Round(static_cast<long double>(n) + 0.25L), n) << n;
            ASSERT_EQ(conversion.Round(static_cast<long double>(n) - 0.25L), n) << n;
        }
    }
}

// The two forms agree on values of every size: small ones with fractions, ties, values near and
// past the 32-bit limits, and random bit patterns of the whole extended format.
TEST(RoundToInt32, PropertyAgreesWithTheReferenceEverywhere) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> exponent(-70, 40);
    std::uniform_real_distribution<long double> unit(-1.0L, 1.0L);
    std::uniform_int_distribution<int32_t> whole(std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max());
    for (int i = 0; i < 200000; ++i) {
        const long double values[] = {
            std::ldexp(unit(random), exponent(random)),
            static_cast<long double>(whole(random)) + 0.5L,
            static_cast<long double>(whole(random)) + unit(random),
        };
        for (const long double value : values) {
            ASSERT_EQ(x87::RoundToInt32(value), x87::RoundToInt32Reference(value))
                << static_cast<double>(value);
        }
    }
    for (int i = 0; i < 200000; ++i) {
        // Any value the arithmetic can produce: sign and exponent in the top 16 bits, the
        // significand below with its explicit integer bit set exactly when the exponent is not 0
        // (the other patterns, unnormals, no operation yields).
        unsigned char bytes[sizeof(long double)] = {};
        const auto signAndExponent = static_cast<uint16_t>(random());
        const uint64_t integerBit = uint64_t{1} << 63;
        const uint64_t fraction = random() & ~integerBit;
        const uint64_t significand =
            (signAndExponent & 0x7FFF) != 0 ? fraction | integerBit : fraction;
        std::memcpy(bytes, &significand, 8);
        std::memcpy(bytes + 8, &signAndExponent, 2);
        long double value;
        std::memcpy(&value, bytes, sizeof value);
        ASSERT_EQ(x87::RoundToInt32(value), x87::RoundToInt32Reference(value))
            << static_cast<double>(value);
    }
}

} // namespace

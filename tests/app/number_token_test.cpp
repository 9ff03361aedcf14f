// The number tokens of the mesh file: which integers and reals are well-formed, and their values.
#include "app/number_token.h"

#include "platform/pc/runtime_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using app::ConvertInteger;
using app::ConvertReal;
using x87::Extended;

// The tests read the values as the system computes them, on the x87's long double or the
// emulation: the same value is equal, or NaN on both sides.
[[maybe_unused]] bool IsNaN(long double x) {
    return std::isnan(x);
}
[[maybe_unused]] bool IsNaN(x87::SoftExtended x) {
    return x.IsNaN();
}
[[maybe_unused]] bool IsNegative(long double x) {
    return std::signbit(x);
}
[[maybe_unused]] bool IsNegative(x87::SoftExtended x) {
    return x.IsNegative();
}
bool Same(Extended a, Extended b) {
    return a == b || (IsNaN(a) && IsNaN(b));
}

TEST(ConvertInteger, AcceptsEveryFormWithItsValue) {
    struct Case {
        const char* token;
        int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"000042", 42},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"+2147483647", 2147483647},
        {"00000000000000000002147483647", 2147483647},
        {"65541", 65541},
        {"$1F", 31},
        {"$1f", 31},
        {"$aBcD", 0xABCD},
        {"$0", 0},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483648},
        {"$FFFFFFFF", -1},
        {"$000000000000FFFFFFFF", -1},
        {"-$1", -1},
        {"-$FFFFFFFF", 1},
        {"-$80000000", -2147483648},
        {"+$10", 16},
        {"%101", 5},
        {"%0", 0},
        {"-%101", -5},
        {"%11111111111111111111111111111111", -1},
        {"%0000000010000000000000000000000000000000", -2147483648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        int32_t value = 12345;
        ASSERT_TRUE(ConvertInteger(c.token, value));
        EXPECT_EQ(value, c.value);
    }
}

TEST(ConvertInteger, RefusesMalformedTokens) {
    const char* const tokens[] = {
        "",
        "+",
        "-",
        "$",
        "%",
        "-$",
        "+%",
        "2147483648",
        "-2147483649",
        "+2147483648",
        "99999999999999999999",
        "$100000000",
        "$123456789",
        "%100000000000000000000000000000000",
        "1.0",
        "1.",
        "1e2",
        "0x1F",
        "$1G",
        "%102",
        "%2",
        "1,",
        "1;",
        "12a",
        "--1",
        "+-1",
        "$-1",
        "1-",
        "\x1a",
        "5\x1a",
        "\f5",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        int32_t value = 12345;
        EXPECT_FALSE(ConvertInteger(token, value));
        EXPECT_EQ(value, 12345);
    }
    int32_t value = 0;
    EXPECT_FALSE(ConvertInteger(std::string_view("5\0", 2), value));
}

TEST(ConvertInteger, PropertyDecimalAgreesWithItsPrintedValue) {
    for (int64_t v = -2147483648LL; v <= 2147483647LL; v += 65537LL * 1021LL) {
        const std::string token = std::to_string(v);
        int32_t value = 0;
        ASSERT_TRUE(ConvertInteger(token, value)) << token;
        ASSERT_EQ(value, v) << token;
    }
}

class ConvertRealTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::StartRuntime();
    }
};

TEST_F(ConvertRealTest, AcceptsTheRealSyntaxWithItsValue) {
    struct Case {
        const char* token;
        Extended value;
    };
    const Case cases[] = {
        {"3", Extended(3)},
        {"-0.5", Extended(-0.5)},
        {".5", Extended(0.5)},
        {"5.", Extended(5)},
        {"+2.50E-3", Extended(2.5) / Extended(1000)},
        {"1e10", Extended(1e10)},
        {"1E10", Extended(1e10)},
        {"1e+10", Extended(1e10)},
        {"1e2", Extended(100)},
        {"-1e-2", Extended(-1) / Extended(100)},
        {"0", Extended(0)},
        {"000.000", Extended(0)},
        {"80", Extended(80)},
        {"-68.0522", Extended(-680522) / Extended(10000)},
        // Extended precision all the way: the digits are exact in a 64-bit significand.
        {"12345678901234567891", Extended(uint64_t{12345678901234567891u})},
        {"0.1", Extended(1) / Extended(10)},
        {"1e0", Extended(1)},
        {"1e-0", Extended(1)},
        {"2.5e00003", Extended(2500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Extended value = Extended(12345);
        ASSERT_TRUE(ConvertReal(c.token, value));
        EXPECT_TRUE(Same(value, c.value));
    }
}

// 0.1 in extended precision is nearer a tenth than the double 0.1 is.
TEST_F(ConvertRealTest, ConvertsInExtendedPrecision) {
    Extended value = Extended(0);
    ASSERT_TRUE(ConvertReal("0.1", value));
    EXPECT_NE(value, Extended(0.1));
    EXPECT_EQ(static_cast<double>(value), 0.1);
    ASSERT_TRUE(ConvertReal("-0", value));
    EXPECT_TRUE(IsNegative(value));
}

TEST_F(ConvertRealTest, RefusesMalformedTokens) {
    const char* const tokens[] = {
        "",     ".",     "-.",    "+",    "e5",   "E5",    ".e5",    "1e",  "1e+",
        "1e-",  "1.5.2", "1,5",   "1;",   "$10",  "%1",    "inf",    "nan", "INF",
        "-inf", "1e5.0", "1e5e5", "1 ",   "1f",   "0x10",  "1e$5",   "--1", "+-1",
        "1..",  "..1",   "1e++5", "1e5-", "\x1a", "1\x1a", "1.\x1a",
    };
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        Extended value = Extended(12345);
        EXPECT_FALSE(ConvertReal(token, value));
        EXPECT_TRUE(Same(value, Extended(12345)));
    }
}

// Powers of ten beyond the extended range become infinite and stay so; the exponent never wraps,
// so 10^(2^32) is as infinite as 10^5000 rather than 10^0.
TEST_F(ConvertRealTest, HugeExponentsBehaveAsTheHugeNumbersTheyAre) {
    const Extended inf = Extended(std::numeric_limits<double>::infinity());
    struct Case {
        const char* token;
        Extended value;
    };
    const Case cases[] = {
        {"1e5000", inf},
        {"-1e5000", -inf},
        {"1e4294967296", inf},
        {"1e99999999999999999999999999999999999999", inf},
        {"1e-5000", Extended(0)},
        {"1e-4294967296", Extended(0)},
        {"1e-99999999999999999999999999999999999999", Extended(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Extended value = Extended(12345);
        ASSERT_TRUE(ConvertReal(c.token, value));
        EXPECT_TRUE(Same(value, c.value));
    }
    // The last finite power: repeated multiplication rounds on the way, so it is near 10^4932,
    // not exactly the nearest extended value. Divided by ten as often, each step off by at most
    // half a unit in the last of 64 bits, it comes back to 1 within 4932 such halves.
    Extended value = Extended(0);
    ASSERT_TRUE(ConvertReal("1e4932", value));
    EXPECT_FALSE(x87::IsInfinite(value));
    EXPECT_FALSE(IsNaN(value));
    Extended quotient = value;
    for (int i = 0; i < 4932; ++i) {
        quotient = quotient / Extended(10);
    }
    EXPECT_NEAR(static_cast<double>(quotient), 1.0, 1e-15);
    // Zero times an infinite power has no value: NaN, which the loader refuses.
    ASSERT_TRUE(ConvertReal("0e5000", value));
    EXPECT_TRUE(IsNaN(value));
}

// The fraction is divided by ten to the number of its digits, made by repeated multiplication, so
// the value is the digits' integer over that power, however the digits are split by the point.
TEST_F(ConvertRealTest, PropertyTheFractionIsTheDigitsOverAPowerOfTen) {
    const std::string digits = "31415926535";
    for (size_t point = 0; point <= digits.size(); ++point) {
        const std::string token = digits.substr(0, point) + "." + digits.substr(point);
        Extended power = Extended(1);
        for (size_t i = point; i < digits.size(); ++i) {
            power = power * Extended(10);
        }
        Extended value = Extended(0);
        ASSERT_TRUE(ConvertReal(token, value)) << token;
        EXPECT_TRUE(Same(value, Extended(int64_t{31415926535}) / power)) << token;
    }
}

TEST(IsBlank, HasExactlyFourBlanks) {
    int blanks = 0;
    for (int b = 0; b < 256; ++b) {
        if (app::IsBlank(static_cast<uint8_t>(b))) {
            ++blanks;
            EXPECT_TRUE(b == 32 || b == 9 || b == 13 || b == 10) << b;
        }
    }
    EXPECT_EQ(blanks, 4);
}

} // namespace

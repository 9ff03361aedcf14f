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
        long double value;
    };
    const Case cases[] = {
        {"3", 3.0L},
        {"-0.5", -0.5L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {"+2.50E-3", 2.5L / 1000.0L},
        {"1e10", 1e10L},
        {"1E10", 1e10L},
        {"1e+10", 1e10L},
        {"1e2", 100.0L},
        {"-1e-2", -1.0L / 100.0L},
        {"0", 0.0L},
        {"000.000", 0.0L},
        {"80", 80.0L},
        {"-68.0522", -680522.0L / 10000.0L},
        // Extended precision all the way: the digits are exact in a 64-bit significand.
        {"12345678901234567891", 12345678901234567891.0L},
        {"0.1", 1.0L / 10.0L},
        {"1e0", 1.0L},
        {"1e-0", 1.0L},
        {"2.5e00003", 2500.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        long double value = 12345.0L;
        ASSERT_TRUE(ConvertReal(c.token, value));
        EXPECT_EQ(value, c.value);
    }
}

// 0.1 in extended precision is nearer a tenth than the double 0.1 is.
TEST_F(ConvertRealTest, ConvertsInExtendedPrecision) {
    long double value = 0;
    ASSERT_TRUE(ConvertReal("0.1", value));
    EXPECT_NE(value, static_cast<long double>(0.1));
    EXPECT_EQ(static_cast<double>(value), 0.1);
    ASSERT_TRUE(ConvertReal("-0", value));
    EXPECT_TRUE(std::signbit(value));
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
        long double value = 12345.0L;
        EXPECT_FALSE(ConvertReal(token, value));
        EXPECT_EQ(value, 12345.0L);
    }
}

// Powers of ten beyond the extended range become infinite and stay so; the exponent never wraps,
// so 10^(2^32) is as infinite as 10^5000 rather than 10^0.
TEST_F(ConvertRealTest, HugeExponentsBehaveAsTheHugeNumbersTheyAre) {
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case {
        const char* token;
        long double value;
    };
    const Case cases[] = {
        {"1e5000", inf},
        {"-1e5000", -inf},
        {"1e4294967296", inf},
        {"1e99999999999999999999999999999999999999", inf},
        {"1e-5000", 0.0L},
        {"1e-4294967296", 0.0L},
        {"1e-99999999999999999999999999999999999999", 0.0L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        long double value = 12345.0L;
        ASSERT_TRUE(ConvertReal(c.token, value));
        EXPECT_EQ(value, c.value);
    }
    // The last finite power: repeated multiplication rounds on the way, so it is near 10^4932,
    // not exactly the nearest extended value.
    long double value = 0;
    ASSERT_TRUE(ConvertReal("1e4932", value));
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(static_cast<double>(value / 1e4932L), 1.0, 1e-15);
    // Zero times an infinite power has no value: NaN, which the loader refuses.
    ASSERT_TRUE(ConvertReal("0e5000", value));
    EXPECT_TRUE(std::isnan(value));
}

// The fraction is divided by ten to the number of its digits, made by repeated multiplication, so
// the value is the digits' integer over that power, however the digits are split by the point.
TEST_F(ConvertRealTest, PropertyTheFractionIsTheDigitsOverAPowerOfTen) {
    const std::string digits = "31415926535";
    for (size_t point = 0; point <= digits.size(); ++point) {
        const std::string token = digits.substr(0, point) + "." + digits.substr(point);
        long double power = 1.0L;
        for (size_t i = point; i < digits.size(); ++i) {
            power = power * 10.0L;
        }
        long double value = 0;
        ASSERT_TRUE(ConvertReal(token, value)) << token;
        EXPECT_EQ(value, 31415926535.0L / power) << token;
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

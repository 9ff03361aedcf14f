// The chains that end in a store to an integer, worked out in doubles, against the emulation's own
// chains and, where there is one, the x87 itself.
#include "platform/x87/soft_rounded_integers.h"

#include "platform/x87/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define KALIDROME_HAVE_X87 1
#endif

namespace {

using x87::SoftExtended;

int32_t QuotientPlusEmulated(double x, double m, double y, double n, double k) {
    return x87::RoundToInt32(
        SoftExtended(x) * SoftExtended(m) / (SoftExtended(y) + SoftExtended(n)) + SoftExtended(k));
}

int32_t DifferencesEmulated(double base, double a, double b, double c) {
    return x87::RoundToInt32(((SoftExtended(base) - SoftExtended(a)) - SoftExtended(b)) -
                             SoftExtended(c));
}

#ifdef KALIDROME_HAVE_X87

int32_t Fistp(long double value) {
    int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

int32_t QuotientPlusOnX87(double x, double m, double y, double n, double k) {
    const long double product = static_cast<long double>(x) * static_cast<long double>(m);
    const long double distance = static_cast<long double>(y) + static_cast<long double>(n);
    return Fistp(product / distance + static_cast<long double>(k));
}

int32_t DifferencesOnX87(double base, double a, double b, double c) {
    return Fistp(((static_cast<long double>(base) - a) - b) - c);
}

#endif

double FromBits(uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    int Integer(int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    bool Coin() {
        return (rng_() & 1) != 0;
    }

    // Any double at all, the special ones and the edges of the ranges the double forms take often.
    double Any() {
        switch (Integer(0, 9)) {
        case 0:
            return FromBits(rng_());
        case 1: {
            const double special[] = {0.0,
                                      -0.0,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min(),
                                      -std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      0x1p18,
                                      -0x1p18,
                                      0x1p20,
                                      0x1p10,
                                      -230.0,
                                      230.0};
            return special[Integer(0, std::size(special) - 1)];
        }
        case 2:
            return std::ldexp(Uniform(-1, 1), Integer(-1074, 1023));
        case 3:
            return std::ldexp(Uniform(-1, 1), Integer(-40, 40));
        default:
            return Uniform(-400, 400);
        }
    }

    // A value at a chosen distance from the half-integer above t: none (a tie), within the double
    // forms' margin, just outside it, or far.
    double NearHalf(int t) {
        double distance = 0;
        switch (Integer(0, 3)) {
        case 0:
            break;
        case 1:
            distance = std::ldexp(Uniform(0.5, 1), -Integer(29, 60));
            break;
        case 2:
            distance = std::ldexp(Uniform(1, 4), -28);
            break;
        default:
            distance = std::ldexp(Uniform(0.5, 1), -Integer(2, 27));
            break;
        }
        return t + 0.5 + (Coin() ? distance : -distance);
    }

private:
    std::mt19937_64 rng_;
};

// A quotient chain's operands: the frame's (a rotated coordinate and depth, 230, a centre of 160
// or 100), ones whose result lands on or near a half-integer, and any doubles at all.
struct QuotientCase {
    double X, M, Y, N, K;

    int32_t By(int32_t (*form)(double, double, double, double, double)) const {
        return form(X, M, Y, N, K);
    }
};

std::ostream& operator<<(std::ostream& out, const QuotientCase& c) {
    return out << std::hexfloat << c.X << " * " << c.M << " / (" << c.Y << " + " << c.N << ") + "
               << c.K << std::defaultfloat;
}

QuotientCase NextQuotient(Operands& r) {
    const double k = r.Coin() ? 160.0 : 100.0;
    switch (r.Integer(0, 4)) {
    case 0:
        return {r.Uniform(-100, 100), 230.0, r.Uniform(-100, 100), 230.0, k};
    case 1: {
        // x * 230 / (y + 230) + k near a half-integer: with y a small integer and x a half
        // integer many land on it exactly.
        const double y = r.Coin() ? r.Integer(-100, 100) : r.Uniform(-100, 100);
        const double target = r.NearHalf(r.Integer(-300, 500));
        const double x = static_cast<double>((static_cast<long double>(target) - k) *
                                             (static_cast<long double>(y) + 230.0L) / 230.0L);
        return {x, 230.0, y, 230.0, k};
    }
    case 2:
        return {r.NearHalf(r.Integer(-300, 300)) - k, 230.0, r.Coin() ? 0.0 : -0.0, 230.0, k};
    case 3:
        return {r.Any(), 230.0, r.Any(), 230.0, k};
    default:
        return {r.Any(), r.Any(), r.Any(), r.Any(), r.Any()};
    }
}

struct DifferencesCase {
    double Base, A, B, C;

    int32_t By(int32_t (*form)(double, double, double, double)) const {
        return form(Base, A, B, C);
    }
};

std::ostream& operator<<(std::ostream& out, const DifferencesCase& c) {
    return out << std::hexfloat << c.Base << " - " << c.A << " - " << c.B << " - " << c.C
               << std::defaultfloat;
}

DifferencesCase NextDifferences(Operands& r) {
    switch (r.Integer(0, 3)) {
    case 0:
        return {720.0, r.Uniform(-100, 100), r.Uniform(-100, 100), r.Uniform(-100, 100)};
    case 1: {
        // A sum on or near a half-integer, the last depth made to put it there.
        const double a = r.Uniform(-100, 100);
        const double b = r.Coin() ? r.Integer(-100, 100) : r.Uniform(-100, 100);
        const double target = r.NearHalf(r.Integer(400, 1000));
        return {720.0, a, b, static_cast<double>(720.0L - a - b - target)};
    }
    case 2:
        return {720.0, r.Any(), r.Any(), r.Any()};
    default:
        return {r.Any(), r.Any(), r.Any(), r.Any()};
    }
}

constexpr int Cases = 2'000'000;

// How many of the cases next draws from operands the two forms of one chain round to different
// integers; the first five are reported, with their operands, as they are found.
template <typename Case, typename Form>
int Differences(Operands operands, Case (*next)(Operands&), Form fast, Form other) {
    int differences = 0;
    for (int i = 0; i < Cases; ++i) {
        const Case c = next(operands);
        const int32_t a = c.By(fast);
        const int32_t b = c.By(other);
        if (a != b && ++differences <= 5) {
            ADD_FAILURE() << c << ": " << a << ", the other form " << b;
        }
    }
    return differences;
}

TEST(RoundedQuotientPlus, EqualsTheEmulatedChain) {
    EXPECT_EQ(
        Differences(Operands(21), NextQuotient, x87::RoundedQuotientPlus, QuotientPlusEmulated), 0);
}

TEST(RoundedDifferences, EqualsTheEmulatedChain) {
    EXPECT_EQ(
        Differences(Operands(22), NextDifferences, x87::RoundedDifferences, DifferencesEmulated),
        0);
}

#ifdef KALIDROME_HAVE_X87

TEST(RoundedQuotientPlus, EqualsTheX87) {
    EXPECT_EQ(Differences(Operands(23), NextQuotient, x87::RoundedQuotientPlus, QuotientPlusOnX87),
              0);
}

TEST(RoundedDifferences, EqualsTheX87) {
    EXPECT_EQ(Differences(Operands(24), NextDifferences, x87::RoundedDifferences, DifferencesOnX87),
              0);
}

#endif

// The ties and the values with no integer, which the double forms must leave to the emulation.
TEST(RoundedQuotientPlus, KeepsTiesAndTheIntegerIndefinite) {
    struct Case {
        double X, Y;
        int32_t Expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.5, 0.0, 160},                                  // 160.5 goes to the even 160
        {1.5, 0.0, 162},                                  // 161.5 to 162
        {-160.5, 0.0, 0},                                 // -0.5 to 0
        {-161.5, 0.0, -2},                                // -1.5 to -2
        {1.0, -230.0, INT32_MIN},                         // over zero: an infinity
        {0.0, -230.0, INT32_MIN},                         // zero over zero: NaN
        {inf, 0.0, INT32_MIN},    {1e10, 0.0, INT32_MIN}, // beyond the 32-bit range
        {0x1p-1074, 0.0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y);
        EXPECT_EQ(x87::RoundedQuotientPlus(c.X, 230.0, c.Y, 230.0, 160.0), c.Expected);
    }
}

TEST(RoundedDifferences, KeepsTiesAndTheIntegerIndefinite) {
    EXPECT_EQ(x87::RoundedDifferences(720.0, 0.25, 0.25, 0.0), 720); // 719.5 to 720
    EXPECT_EQ(x87::RoundedDifferences(720.0, 0.75, 0.75, 0.0), 718); // 718.5 to 718
    EXPECT_EQ(x87::RoundedDifferences(720.0, -0x1p40, 0.0, 0.0), INT32_MIN);
    EXPECT_EQ(x87::RoundedDifferences(720.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0),
              INT32_MIN);
}

} // namespace

// The turn of a pair of singles worked out in doubles, against the emulation's own chains and,
// where there is one, the x87 itself.
#include "platform/x87/soft_rotation_pair.h"

#include "platform/x87/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
// Here long double is the x87's own format, so the hardware can serve as a second reference.
// Elsewhere the emulated chains and the table of zeros are the whole test.
#define KALIDROME_HAVE_X87 1
#endif

namespace {

using x87::SoftExtended;

// Both products round to 64 bits, their difference or sum rounds again, and the narrowing to
// double rounds once more. RotationPair must give the result of all these steps, which can differ
// from rounding the exact value once.
x87::RotatedPair Emulated(double c, double s, float a, float b) {
    return {
        static_cast<double>(SoftExtended(c) * SoftExtended(a) - SoftExtended(s) * SoftExtended(b)),
        static_cast<double>(SoftExtended(s) * SoftExtended(a) + SoftExtended(c) * SoftExtended(b))};
}

#ifdef KALIDROME_HAVE_X87

// Widening the arguments first makes the products and sums extended; the casts to double at the
// end are the one narrowing.
x87::RotatedPair OnX87(double c, double s, float a, float b) {
    const long double lc = c;
    const long double ls = s;
    const long double la = a;
    const long double lb = b;
    return {static_cast<double>(lc * la - ls * lb), static_cast<double>(ls * la + lc * lb)};
}

#endif

// Equal bits, zeros' signs and NaNs' payloads included.
bool Same(double x, double y) {
    // A comparison by value would pass a wrong sign of zero and fail on two identical NaNs.
    return std::memcmp(&x, &y, sizeof x) == 0;
}

struct Case {
    double C, S;
    float A, B;
};

class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    int Integer(int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    bool Coin() {
        return (rng_() & 1) != 0;
    }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }

    // The frame's: the sine and cosine of a whole degree (or the exact ones of 0 and the quarter
    // turns), and singles as a mesh's coordinates are, zeros among them.
    Case Frame() {
        const int degrees = Integer(-359, 359);
        double c = std::cos(degrees * std::numbers::pi / 180);
        double s = std::sin(degrees * std::numbers::pi / 180);
        // The library's cosine of 90 degrees is a tiny number, not 0, so about one case in ten
        // takes exact values from this table. Two of its rows hold a negative zero, to exercise
        // the signs of zero products.
        if (Integer(0, 9) == 0) {
            const double exact[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -0.0}, {-0.0, -1}};
            const int k = Integer(0, 5);
            c = exact[k][0];
            s = exact[k][1];
        }
        return {c, s, Coordinate(), Coordinate()};
    }

    // About a sixth of the draws are zeros of either sign, a sixth whole numbers, and the rest
    // fractions that fill the single's 24 bits.
    float Coordinate() {
        switch (Integer(0, 5)) {
        case 0:
            return Coin() ? 0.0f : -0.0f;
        case 1:
            return static_cast<float>(Integer(-100, 100));
        default:
            return static_cast<float>(Uniform(-100, 100));
        }
    }

    // Any operands at all: special values, powers of two, the ends of both formats' ranges.
    Case Any() {
        return {AnyDouble(), AnyDouble(), AnyFloat(), AnyFloat()};
    }

    double AnyDouble() {
        switch (Integer(0, 4)) {
        case 0: {
            // A random pattern can be any double, NaNs with arbitrary payloads included.
            const uint64_t bits = rng_();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1: {
            const double special[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      0x1p-480,
                                      0x1p480};
            // The distribution includes both of its ends, so the upper one is the last index.
            return special[Integer(0, std::size(special) - 1)];
        }
        case 2:
            // Exponents over the double's whole range, down into the subnormals; the default case
            // below stays near ordinary sizes.
            return std::ldexp(Uniform(-1, 1), Integer(-1074, 1023));
        default:
            return std::ldexp(Uniform(-1, 1), Integer(-30, 10));
        }
    }

    float AnyFloat() {
        switch (Integer(0, 3)) {
        case 0: {
            const auto bits = static_cast<uint32_t>(rng_());
            float v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        case 1: {
            const float special[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     64.0f,
                                     std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::denorm_min(),
                                     std::numeric_limits<float>::max()};
            return special[Integer(0, std::size(special) - 1)];
        }
        default:
            return static_cast<float>(std::ldexp(Uniform(-1, 1), Integer(-20, 20)));
        }
    }

    // Cancelling pairs: c a and s b nearly equal, so the difference keeps few of their bits.
    Case Cancelling() {
        Case k = Frame();
        if (k.S != 0 && std::isfinite(k.A)) {
            // Rounding the quotient to a single leaves s b within about one part in 2^24 of c a,
            // so the leading bits cancel and the rounding of the products shows in the result. The
            // test for zero above avoids the division; the smallest other sine here, about 1e-16,
            // keeps the quotient within a single's range.
            k.B = static_cast<float>(k.C * k.A / k.S);
        }
        return k;
    }

    // One draw in six is arbitrary and one in six cancelling; the other four are the frame's kind.
    Case Next() {
        switch (Integer(0, 5)) {
        case 0:
            return Any();
        case 1:
            return Cancelling();
        default:
            return Frame();
        }
    }

private:
    std::mt19937_64 rng_;
};

constexpr int Cases = 3'000'000;

template <typename Reference>
void CheckAgainst(const char* name, Reference reference, uint64_t seed) {
    Operands r(seed);
    int differences = 0;
    for (int i = 0; i < Cases; ++i) {
        const Case k = r.Next();
        const x87::RotatedPair fast = x87::RotationPair(k.C, k.S, k.A, k.B);
        const x87::RotatedPair expected = reference(k.C, k.S, k.A, k.B);
        // The count rises for a mismatch alone, because the && stops before the increment when
        // both results agree. It goes on past five, where the messages stop.
        if ((!Same(fast.First, expected.First) || !Same(fast.Second, expected.Second)) &&
            ++differences <= 5) {
            // Hexadecimal floating point shows the exact bits, so a failing case can be copied
            // back without loss.
            ADD_FAILURE() << std::hexfloat << "c " << k.C << " s " << k.S << " a " << k.A << " b "
                          << k.B << ": " << fast.First << ", " << fast.Second << "; " << name << " "
                          << expected.First << ", " << expected.Second;
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(RotationPair, EqualsTheEmulatedChains) {
    // The two comparisons use different seeds, so where both run they cover different operands.
    CheckAgainst("emulated", Emulated, 31);
}

#ifdef KALIDROME_HAVE_X87

TEST(RotationPair, EqualsTheX87) {
    CheckAgainst("x87", OnX87, 32);
}

#endif

// The zeros' signs, which the chain's order decides: each product's sign, then the IEEE rule for
// a sum of zeros (negative only when both are).
TEST(RotationPair, KeepsTheSignsOfZeros) {
    struct ZeroCase {
        double C, S;
        float A, B;
        double First, Second;
    };
    // In the second case c a is -0 and s b is 0, so the difference is -0; s a is -0 and c b is 0,
    // so the sum is 0. In the last, 1 - 1 cancels exactly, which gives +0 in round-to-nearest.
    const ZeroCase cases[] = {
        {1, 0, 0.0f, 0.0f, 0.0, 0.0},        {1, 0, -0.0f, 0.0f, -0.0, 0.0},
        {1, 0, -0.0f, -0.0f, 0.0, -0.0},     {0.5, 0.25, -0.0f, 0.0f, -0.0, 0.0},
        {-0.5, 0.25, 0.0f, -0.0f, 0.0, 0.0}, {0.5, 0.5, 2.0f, 2.0f, 0.0, 2.0},
    };
    for (const ZeroCase& z : cases) {
        SCOPED_TRACE(testing::Message() << z.C << " " << z.S << " " << z.A << " " << z.B);
        const x87::RotatedPair p = x87::RotationPair(z.C, z.S, z.A, z.B);
        EXPECT_TRUE(Same(p.First, z.First)) << p.First;
        EXPECT_TRUE(Same(p.Second, z.Second)) << p.Second;
        // Holding the emulation to the same results checks the table against the full chain, on
        // machines without an x87 too.
        const x87::RotatedPair e = Emulated(z.C, z.S, z.A, z.B);
        EXPECT_TRUE(Same(p.First, e.First));
        EXPECT_TRUE(Same(p.Second, e.Second));
    }
}

} // namespace

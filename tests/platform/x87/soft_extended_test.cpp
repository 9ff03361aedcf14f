// The emulated extended format against the x87 itself, operation by operation, bit for bit.
#include "platform/x87/soft_extended.h"

#include "platform/x87/rounding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
// A 64-bit mantissa on x86 means long double is the x87's own 80-bit format, so its bytes can be
// copied to and from SoftExtended and plain long double arithmetic serves as the reference.
// Without this macro the comparisons with the hardware drop out, and what remains is the test of
// constants and special values and the test of the inline forms against the general routines.
#define KALIDROME_HAVE_X87 1
#endif

namespace {

using x87::SoftExtended;

// Enough random operands per operation to reach the rare roundings, and still a second or two.
// KALIDROME_EXTENDED_SOAK=N runs N times as many, for a longer soak by hand.
int SoakFactor() {
    const char* soak = std::getenv("KALIDROME_EXTENDED_SOAK");
    // Text that is not a number reads as 0, and the next line turns 0 and negative values into 1,
    // so a bad setting still gives the normal run.
    const int factor = soak != nullptr ? std::atoi(soak) : 1;
    return factor > 0 ? factor : 1;
}
// Both counts scale together: a factor of 3 gives 3,000,000 random and 600,000 hard cases. The
// environment is read when these constants are initialized, so changing it once the tests run has
// no effect.
const int RandomCases = 1'000'000 * SoakFactor();
const int HardCases = 200'000 * SoakFactor();

#ifdef KALIDROME_HAVE_X87

// In memory the x87 format is 8 bytes of significand followed by 2 of sign and exponent; the rest
// of a long double is padding, zeroed here. Copying bytes instead of converting keeps NaN
// payloads, signalling NaNs and the sign of zero as they are.
long double Native(SoftExtended x) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &x.Significand, 8);
    std::memcpy(bytes + 8, &x.SignExponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The inverse of Native. It takes just the ten meaningful bytes, because the padding after them
// may hold anything and would spoil a comparison of bits.
SoftExtended Soft(long double value) {
    SoftExtended x;
    std::memcpy(&x.Significand, &value, 8);
    std::memcpy(&x.SignExponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
    return x;
}

#endif

// Prints sign and exponent, then the significand, in hexadecimal: 1.0 shows as
// 3FFF:8000000000000000. Decimal output would hide a difference in the last bit or in a NaN's
// payload.
std::string Show(SoftExtended x) {
    char text[64];
    std::snprintf(text, sizeof text, "%04X:%016llX", x.SignExponent,
                  static_cast<unsigned long long>(x.Significand));
    return text;
}

// Equal bits, NaNs and their payloads included.
bool Same(SoftExtended a, SoftExtended b) {
    // A comparison by value would not do: it calls +0 and -0 equal, and a NaN unequal to itself.
    return a.SignExponent == b.SignExponent && a.Significand == b.Significand;
}

#ifdef KALIDROME_HAVE_X87

// The x87's own FISTP, as the reference for the integer conversion.
int32_t Fistp(long double value) {
    int32_t result;
    // FISTP takes its operand from the top of the register stack and pops it. The "t" constraint
    // puts the value there, and the "st" clobber tells the compiler that it is gone; without the
    // clobber the compiler's view of the stack would be off by one.
    asm("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

#endif

// The exponent is the biased field and must lie in 0 to 0x7FFF, since anything outside would run
// into the sign at bit 15. The integer bit is not added here: callers set it in the significand
// for a nonzero exponent and leave it clear for a zero one.
SoftExtended Make(bool negative, int32_t exponent, uint64_t significand) {
    SoftExtended x;
    x.SignExponent = static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent);
    x.Significand = significand;
    return x;
}

// Random operands of every class the x87 accepts: normal numbers near 1 and across the whole
// range, denormals, zeros, infinities, quiet and signalling NaNs, and significands ending in long
// runs of zeros or ones, which is where roundings tie.
class Operands {
public:
    // Fixed seeds make a run repeat the same operands, so a reported difference can be reproduced.
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint64_t Bits() {
        return rng_();
    }
    int Uniform(int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    bool Coin() {
        return (rng_() & 1) != 0;
    }

    // A third of the draws end in at least k zeros, a third in at least k ones, and the rest stay
    // as drawn. With k = 4 the low hexadecimal digit becomes 0 or F. Keeping k at 63 or less keeps
    // the shift defined, and k = 0 changes nothing.
    uint64_t Significand() {
        uint64_t s = rng_();
        const int k = Uniform(0, 63);
        switch (Uniform(0, 2)) {
        case 0:
            s &= ~((uint64_t{1} << k) - 1);
            break;
        case 1:
            s |= (uint64_t{1} << k) - 1;
            break;
        default:
            break;
        }
        return s;
    }

    // The clamp keeps the exponent off 0, which marks zeros and denormals, and off 0x7FFF, which
    // marks infinities and NaNs. Callers such as Near may therefore pass a sum that runs out of
    // range.
    SoftExtended Normal(int exponent) {
        return Make(Coin(), std::clamp(exponent, 1, 0x7FFE),
                    Significand() | SoftExtended::IntegerBit);
    }

    SoftExtended Any() {
        // Of 100 draws about 55 lie within 80 binary places of 1, 15 anywhere in the normal range,
        // 6 are denormal, 6 sit at the ends of the range, 8 are integers and 10 special. The
        // weight is near 1 because exponents drawn over the whole range are mostly too far apart
        // for two significands to overlap in a sum.
        const int kind = Uniform(0, 99);
        if (kind < 55) {
            return Normal(SoftExtended::Bias + Uniform(-80, 80));
        }
        if (kind < 70) {
            return Normal(Uniform(1, 0x7FFE));
        }
        if (kind < 76) {
            // A zero exponent field goes with a clear integer bit. The shift varies the number of
            // leading zeros, and a shift of 63 leaves zero itself.
            return Make(Coin(), 0, (Significand() & ~SoftExtended::IntegerBit) >> Uniform(0, 63));
        }
        if (kind < 82) {
            // Exponents within 80 of either end make products and quotients overflow or fall into
            // the denormals.
            return Normal(Coin() ? Uniform(1, 80) : 0x7FFE - Uniform(0, 80));
        }
        if (kind < 90) {
            // The arithmetic shift spreads the integers over every size and keeps the sign; a
            // shift of 31 leaves 0 or -1.
            return SoftExtended(static_cast<int32_t>(rng_()) >> Uniform(0, 31));
        }
        return Special();
    }

    // An operand near another, so that additions cancel and alignments are short.
    SoftExtended Near(SoftExtended x) {
        if (Uniform(0, 3) == 0) {
            SoftExtended y = x;
            // A negative step wraps to a large unsigned number, so adding it subtracts. The step
            // can also turn one kind of operand into another: an infinity's significand plus 1 is
            // a signalling NaN's.
            y.Significand += static_cast<uint64_t>(Uniform(-3, 3));
            y.SignExponent = static_cast<uint16_t>(y.SignExponent ^ (Coin() ? 0x8000 : 0));
            // A denormal must not gain the integer bit: that is a pseudo-denormal, which no
            // operation produces.
            const bool integerBit = (y.Significand & SoftExtended::IntegerBit) != 0;
            // The same test catches the opposite case: a normal significand of all ones plus 1
            // wraps to 0 and loses its integer bit. Either way x itself is returned, which still
            // makes a cancelling pair.
            return integerBit == (x.BiasedExponent() != 0) ? y : x;
        }
        // Up to 70 places apart reaches past the 64 bits of the significand, so some alignments
        // shift the smaller operand out entirely and leave it to affect the rounding alone.
        return Normal(x.BiasedExponent() + Uniform(-70, 70));
    }

    SoftExtended Special() {
        switch (Uniform(0, 7)) {
        case 0:
            return Make(Coin(), 0, 0);
        case 1:
            return Make(Coin(), 0x7FFF, SoftExtended::IntegerBit);
        // Bit 62 set makes the NaN quiet; the shifted random bits fill the 62 places below it as
        // the payload.
        case 2:
            return Make(Coin(), 0x7FFF,
                        SoftExtended::IntegerBit | (uint64_t{1} << 62) | (rng_() >> 2));
        case 3:
            // With bit 62 clear this is a signalling NaN. The forced low bit keeps the payload
            // from being zero, which would make it an infinity.
            return Make(Coin(), 0x7FFF, SoftExtended::IntegerBit | ((rng_() >> 2) | 1));
        case 4:
            return Make(Coin(), 0, 1);
        case 5:
            return Make(Coin(), 0x7FFE, ~uint64_t{0});
        case 6:
            return Make(Coin(), 1, SoftExtended::IntegerBit);
        default:
            return Make(Coin(), 0, ~SoftExtended::IntegerBit);
        }
    }

    SoftExtended Pair(SoftExtended x) {
        return Coin() ? Near(x) : Any();
    }

private:
    std::mt19937_64 rng_;
};

// The operands of the demo's own frame: doubles such as the sines and cosines of whole degrees and
// the rotated coordinates, singles such as the model's coordinates, zeros among both (sin 0, and
// a coordinate of 0), and small integers (230, 160, 720).
double FrameDouble(Operands& r) {
    switch (r.Uniform(0, 7)) {
    case 0:
        return r.Coin() ? 0.0 : -0.0;
    case 1:
        return std::sin(r.Uniform(-359, 359) * std::numbers::pi / 180);
    case 2:
        return std::cos(r.Uniform(-359, 359) * std::numbers::pi / 180);
    case 3:
        return r.Uniform(-400, 400);
    default: {
        // The mask keeps the sign and the 52 fraction bits, and the drawn exponent replaces the
        // random one. Sizes run from 2^-30 to just under 2^11, with no infinities or NaNs.
        const uint64_t exponent = static_cast<uint64_t>(1023 + r.Uniform(-30, 10)) << 52;
        const uint64_t bits = (r.Bits() & 0x800FFFFFFFFFFFFF) | exponent;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    }
}

float FrameSingle(Operands& r) {
    switch (r.Uniform(0, 5)) {
    case 0:
        return r.Coin() ? 0.0f : -0.0f;
    case 1:
        return static_cast<float>(r.Uniform(-100, 100));
    default: {
        // The same construction for a single, with 23 fraction bits and sizes from 2^-10 to just
        // under 2^9.
        const uint32_t exponent = static_cast<uint32_t>(127 + r.Uniform(-10, 8)) << 23;
        const uint32_t bits = (static_cast<uint32_t>(r.Bits()) & 0x807FFFFF) | exponent;
        float x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    }
}

#ifdef KALIDROME_HAVE_X87

struct BinaryOperation {
    const char* Name;
    SoftExtended (*Soft)(SoftExtended, SoftExtended);
    long double (*Native)(long double, long double);
};

// The midpoint tests pick entries by index, so the order add, subtract, multiply, divide must stay
// as it is.
const BinaryOperation BinaryOperations[] = {
    {"add", [](SoftExtended a, SoftExtended b) { return a + b; },
     [](long double a, long double b) { return a + b; }},
    {"subtract", [](SoftExtended a, SoftExtended b) { return a - b; },
     [](long double a, long double b) { return a - b; }},
    {"multiply", [](SoftExtended a, SoftExtended b) { return a * b; },
     [](long double a, long double b) { return a * b; }},
    {"divide", [](SoftExtended a, SoftExtended b) { return a / b; },
     [](long double a, long double b) { return a / b; }},
};

#endif

// Counts the operands on which the two disagree, reporting the first few.
class Differences {
public:
    // Compares bits through Same, so a wrong zero sign or NaN payload counts as a difference.
    void Check(const char* what, SoftExtended a, SoftExtended b, SoftExtended soft,
               SoftExtended native) {
        ++operands_;
        if (Same(soft, native)) {
            return;
        }
        // Every difference is counted, but a failure is printed for the first five alone, so a
        // broken operation does not flood the log.
        if (++count_ <= 5) {
            ADD_FAILURE() << what << " " << Show(a) << ", " << Show(b) << ": emulated "
                          << Show(soft) << ", x87 " << Show(native);
        }
    }
    // For results of plain types. It compares bytes, which also tells -0 from +0 and one NaN from
    // another, so T must have no padding.
    template <typename T> void CheckValue(const char* what, SoftExtended a, T soft, T native) {
        ++operands_;
        if (std::memcmp(&soft, &native, sizeof soft) == 0) {
            return;
        }
        if (++count_ <= 5) {
            ADD_FAILURE() << what << " " << Show(a) << ": emulated " << soft << ", x87 " << native;
        }
    }
    // The verdict falls when the object goes out of scope, so its lifetime marks off one section
    // of a test. The printed totals complete the line that the test began with the section's name.
    ~Differences() {
        EXPECT_EQ(count_, 0) << "differences on " << operands_ << " operands";
        std::printf("  %lld operands, %lld differences\n", operands_, count_);
    }

private:
    long long operands_ = 0;
    long long count_ = 0;
};

#ifdef KALIDROME_HAVE_X87

void CheckBinary(Differences& d, const BinaryOperation& op, SoftExtended a, SoftExtended b) {
    // op.Soft is the emulated operator, while the outer Soft turns the hardware's result back into
    // bits. Both sides start from the same a and b, which Native hands over unchanged.
    d.Check(op.Name, a, b, op.Soft(a, b), Soft(op.Native(Native(a), Native(b))));
}

TEST(SoftExtended, EqualsTheX87OnRandomOperands) {
    for (const BinaryOperation& op : BinaryOperations) {
        SCOPED_TRACE(op.Name);
        std::printf("%s:", op.Name);
        Differences d;
        // A factor of 1 gives seed 1 and a factor of 3 gives seed 201, so a longer soak draws a
        // different sequence. The generator is rebuilt for each operation, so all of them meet the
        // same operands.
        Operands r(static_cast<uint64_t>(1 + 100 * (SoakFactor() - 1)));
        for (int i = 0; i < RandomCases; ++i) {
            const SoftExtended a = r.Any();
            CheckBinary(d, op, a, r.Pair(a));
        }
    }
}

// Exact halfway cases of the 64-bit rounding: a product of two odd integers of 65 bits in all,
// a sum with exactly half a unit of the last place, and the neighbours of both.
TEST(SoftExtended, EqualsTheX87AtRoundingMidpoints) {
    Operands r(2);
    {
        std::printf("multiply at midpoints:");
        Differences d;
        for (int i = 0; i < HardCases; ++i) {
            // x has k bits and y has 65 - k, both odd, so their product has 64 or 65 bits and ends
            // in 1. At 65 bits that last 1 is exactly half a unit of the 64-bit result. With k =
            // 2, x is 3 and y has 63 bits. The range 2 to 63 keeps every shift below in bounds.
            const int k = r.Uniform(2, 63);
            const uint64_t x = (uint64_t{1} << (k - 1)) | (r.Bits() >> (65 - k)) | 1;
            const uint64_t y = (uint64_t{1} << (64 - k)) | (r.Bits() >> k) | 1;
            const int ea =
                r.Coin() ? SoftExtended::Bias + r.Uniform(-40, 40) : r.Uniform(1, 0x7FFE);
            // The second choice aims the product's exponent directly: ea cancels, leaving a size
            // between about 2^-16450 and 2^80, unless the clamp moves eb. The low end puts ties
            // among denormal results and below the smallest one.
            const int eb = r.Coin() ? SoftExtended::Bias + r.Uniform(-40, 40)
                                    : 2 * SoftExtended::Bias - ea + r.Uniform(-16450, 80);
            // The shifts move the top bit of x and of y to bit 63, where a normal number's integer
            // bit must be.
            const SoftExtended a = Make(r.Coin(), ea, x << (64 - k));
            const SoftExtended b = Make(r.Coin(), std::clamp(eb, 1, 0x7FFE), y << (k - 1));
            CheckBinary(d, BinaryOperations[2], a, b);
        }
    }
    {
        std::printf("add and subtract at midpoints:");
        Differences d;
        for (int i = 0; i < HardCases; ++i) {
            // An exponent of at least 70 leaves the second operand, up to 66 lower, at 4 or more,
            // so it stays normal.
            const SoftExtended a = r.Normal(r.Coin() ? SoftExtended::Bias + r.Uniform(-40, 40)
                                                     : r.Uniform(70, 0x7FFE));
            // With b's exponent 64 below a's, the integer bit alone is exactly half a unit of a's
            // last place, and one more low bit lies just above half. All ones at 65 below comes
            // just under half.
            uint64_t tail = SoftExtended::IntegerBit;
            switch (r.Uniform(0, 3)) {
            case 0:
                tail |= 1;
                break;
            case 1:
                tail = ~uint64_t{0};
                break;
            default:
                break;
            }
            const SoftExtended b = Make(r.Coin(), a.BiasedExponent() - r.Uniform(63, 66), tail);
            CheckBinary(d, BinaryOperations[0], a, b);
            CheckBinary(d, BinaryOperations[1], a, b);
            // Halfway in the denormal range too.
            const SoftExtended tiny = Make(a.IsNegative(), 0, r.Bits() >> r.Uniform(1, 63));
            const SoftExtended half = Make(r.Coin(), 0, r.Bits() >> r.Uniform(1, 63));
            CheckBinary(d, BinaryOperations[0], tiny, half);
        }
    }
    {
        // A quotient is never exactly halfway, but comes as near as the operands allow when the
        // dividend is a rounded product of the divisor and a halfway value.
        std::printf("divide near midpoints:");
        Differences d;
        for (int i = 0; i < HardCases; ++i) {
            __extension__ typedef unsigned __int128 Wide;
            // The divisor has 32 bits with the top one set. The halfway value has 65 bits and ends
            // in 1, so it lies midway between two 64-bit significands. Their product needs up to
            // 97 bits, hence the wide type.
            const uint64_t divisor = (uint64_t{1} << 31) | (r.Bits() >> 33);
            const Wide halfway = (Wide{1} << 64) | (Wide{r.Bits()} << 1) | 1;
            Wide product = Wide{divisor} * halfway;
            int bits = 128;
            while ((product >> (bits - 1)) == 0) {
                --bits;
            }
            // Moves the product by one unit of the 64-bit dividend, down, up or not at all. The
            // cast of -1 wraps, so adding it subtracts.
            product += static_cast<Wide>(r.Uniform(-1, 1)) << (bits - 64);
            const uint64_t dividend = static_cast<uint64_t>(product >> (bits - 64));
            // The step can carry out of the 64 bits or borrow from the top one. Either leaves the
            // integer bit clear, and such a dividend is not a normal significand, so the case is
            // skipped.
            if ((dividend & SoftExtended::IntegerBit) == 0) {
                continue;
            }
            const int e = SoftExtended::Bias + r.Uniform(-40, 40);
            // The quotient's size is roughly two to this power. The wide choice reaches results
            // that overflow or become denormal.
            const int scale = r.Coin() ? r.Uniform(-40, 40) : r.Uniform(-16400, 16400);
            const SoftExtended a = Make(r.Coin(), std::clamp(e + scale, 1, 0x7FFE), dividend);
            const SoftExtended b = Make(r.Coin(), e, divisor << 32);
            CheckBinary(d, BinaryOperations[3], a, b);
        }
    }
}

TEST(SoftExtended, SquareRootEqualsTheX87) {
    std::printf("square root:");
    Differences d;
    Operands r(3);
    // Fills the second operand's place in a report; it takes no part in the calculation.
    const SoftExtended none;
    for (int i = 0; i < RandomCases; ++i) {
        SoftExtended a = r.Any();
        if (i % 4 == 0) {
            // Perfect squares and their neighbours, as the discs' distances are.
            const uint64_t root = r.Bits() >> r.Uniform(32, 63);
            // A root of at most 32 bits has a square that fits 64 bits exactly. For a root of 3
            // the operands are 8, 9 and 10: one exact root between two that must round. A root of
            // 0 less 1 wraps to 2^64 - 1, still a valid operand.
            a = SoftExtended(root * root + static_cast<uint64_t>(r.Uniform(-1, 1)));
        }
        d.Check("sqrt", a, none, x87::Sqrt(a), Soft(std::sqrt(Native(a))));
    }
}

TEST(SoftExtended, ConversionsFromDoubleFloatAndIntegersAreExact) {
    std::printf("widening:");
    Differences d;
    Operands r(4);
    const SoftExtended none;
    for (int i = 0; i < RandomCases; ++i) {
        // Raw bit patterns, unlike random values, also bring subnormals, infinities and NaNs. The
        // 64-bit significand holds every finite value of the types tested here, so no rounding can
        // excuse a difference.
        const uint64_t bits = r.Bits();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        d.Check("from double", none, none, SoftExtended(x), Soft(static_cast<long double>(x)));
        const auto low = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &low, sizeof f);
        d.Check("from float", none, none, SoftExtended(f), Soft(static_cast<long double>(f)));
        const auto i32 = static_cast<int32_t>(bits >> r.Uniform(0, 32));
        d.Check("from int32", none, none, SoftExtended(i32), Soft(static_cast<long double>(i32)));
        const auto i64 = static_cast<int64_t>(bits) >> r.Uniform(0, 63);
        d.Check("from int64", none, none, SoftExtended(i64), Soft(static_cast<long double>(i64)));
        // Half of these have the top bit set, where a conversion that treated the bits as signed
        // would give a negative number.
        d.Check("from uint64", none, none, SoftExtended(bits),
                Soft(static_cast<long double>(bits)));
    }
}

// Values whose last bits sit at, next to and away from the double's and the single's halfway
// points, in their normal, subnormal and overflowing ranges.
SoftExtended NarrowingCase(Operands& r, int droppedBits, int bias) {
    uint64_t s = r.Bits() | SoftExtended::IntegerBit;
    // For a double 11 bits are dropped, so half is 0x400 and mask 0x7FF. The first three cases
    // then end in 0x400, 0x3FF and 0x401: a tie, just below it and just above it.
    const uint64_t half = uint64_t{1} << (droppedBits - 1);
    const uint64_t mask = (half << 1) - 1;
    switch (r.Uniform(0, 4)) {
    case 0:
        s = (s & ~mask) | half;
        break;
    case 1:
        s = (s & ~mask) | (half - 1);
        break;
    case 2:
        s = (s & ~mask) | (half + 1);
        break;
    case 3:
        // Sets every bit that is kept, so rounding up carries through the whole significand into
        // the next power of two, and at the largest exponent into infinity.
        s |= ~mask & (~uint64_t{0} >> 1);
        break;
    default:
        break;
    }
    int e = SoftExtended::Bias;
    switch (r.Uniform(0, 3)) {
    case 0:
        e += r.Uniform(-bias + 1, bias);
        break;
    case 1:
        // At or below the smallest normal exponent. Further down the result is subnormal and loses
        // more bits than droppedBits, and at the bottom it rounds to zero.
        e += -bias + 1 - r.Uniform(0, 70);
        break;
    case 2:
        // Within two of the largest exponent, on both sides of the overflow to infinity.
        e += bias - r.Uniform(-2, 2);
        break;
    default:
        return r.Any();
    }
    return Make(r.Coin(), e, s);
}

TEST(SoftExtended, NarrowingToDoubleAndFloatEqualsTheX87) {
    std::printf("narrowing:");
    Differences d;
    Operands r(5);
    for (int i = 0; i < RandomCases; ++i) {
        // 64 bits less a double's 53 leaves 11 to drop; less a single's 24 it leaves 40. The last
        // argument is the format's exponent bias.
        const SoftExtended a = NarrowingCase(r, 11, 1023);
        d.CheckValue("to double", a, static_cast<double>(a), static_cast<double>(Native(a)));
        const SoftExtended b = NarrowingCase(r, 40, 127);
        d.CheckValue("to float", b, static_cast<float>(b), static_cast<float>(Native(b)));
    }
}

TEST(SoftExtended, RoundingToInt32EqualsTheX87) {
    std::printf("rounding to int32:");
    Differences d;
    Operands r(6);
    for (int i = 0; i < RandomCases; ++i) {
        SoftExtended a;
        switch (r.Uniform(0, 3)) {
        case 0: {
            // k + 1/2, exactly, and its neighbours.
            const auto k = static_cast<int64_t>(static_cast<int32_t>(r.Bits()) >> r.Uniform(0, 31));
            // The numerator stays odd, since the added term is -2, 0 or 2, so the quotient is a
            // tie. With k = 2 it is 5 / 2 = 2.5, which rounds to 2, or 7 / 2 = 3.5, which rounds
            // to 4. The next line sometimes moves it one last place off the tie.
            a = SoftExtended(2 * k + 1 + r.Uniform(-1, 1) * (r.Coin() ? 0 : 2)) / SoftExtended(2);
            a.Significand += static_cast<uint64_t>(r.Uniform(-1, 1)) * (r.Coin() ? 1 : 0);
            break;
        }
        case 1:
            // Near the ends of the 32-bit range.
            a = SoftExtended(int64_t{1} << 31) * SoftExtended(r.Coin() ? 1 : -1) +
                SoftExtended(r.Uniform(-8, 8)) / SoftExtended(4);
            break;
        default:
            a = r.Any();
            break;
        }
        // The significand of 0.5 is the integer bit alone, so one unit less clears it under a
        // nonzero exponent. The x87 rejects that pattern as an invalid operand, so it is no test
        // of rounding.
        if ((a.Significand & SoftExtended::IntegerBit) == 0 && a.BiasedExponent() != 0) {
            continue;
        }
        const int32_t soft = x87::RoundToInt32(a);
        d.CheckValue("fistp", a, soft, Fistp(Native(a)));
        d.CheckValue("RoundToInt32", a, soft, x87::RoundToInt32(Native(a)));
    }
}

TEST(SoftExtended, ComparisonsEqualTheX87) {
    std::printf("comparisons:");
    Differences d;
    Operands r(7);
    for (int i = 0; i < RandomCases; ++i) {
        const SoftExtended a = r.Any();
        // A quarter of the pairs are a with itself and a quarter a with its negation. Equality,
        // zeros of opposite sign and a NaN against itself therefore come up often, which
        // independent draws would rarely give.
        const SoftExtended b = r.Coin() ? r.Pair(a) : (r.Coin() ? a : -a);
        const long double x = Native(a);
        const long double y = Native(b);
        // Packs the six answers into one number: 11 for less, 38 for equal and 8 for unordered,
        // where != alone holds. One check thus covers all the operators.
        const int soft =
            (a < b) | (a <= b) << 1 | (a == b) << 2 | (a != b) << 3 | (a > b) << 4 | (a >= b) << 5;
        const int native =
            (x < y) | (x <= y) << 1 | (x == y) << 2 | (x != y) << 3 | (x > y) << 4 | (x >= y) << 5;
        d.CheckValue("compare", a, soft, native);
    }
}

// The loader's conversion of a decimal token, step by step: digits accumulated as m * 10 + digit,
// then divided by ten to the number of fraction digits and scaled by ten to the exponent, each
// power built by repeated multiplication.
template <typename Real> Real ConvertDigits(const std::string& digits, int fraction, int exponent) {
    Real m(0);
    for (const char c : digits) {
        // Exact until the number outgrows 64 bits, after which each step may round. The digits
        // "125" with fraction 2 and exponent 1 give 125, then 1.25, then 12.5.
        m = m * Real(10) + Real(c - '0');
    }
    Real power(1);
    for (int i = 0; i < fraction; ++i) {
        power = power * Real(10);
    }
    m = m / power;
    Real scale(1);
    // Large exponents overflow the power to infinity, so the result becomes infinite or zero, or
    // NaN for a zero multiplied by it. Both formats must reach the same end.
    for (int i = 0; i < std::abs(exponent); ++i) {
        scale = scale * Real(10);
    }
    return exponent < 0 ? m / scale : m * scale;
}

TEST(SoftExtended, DecimalConversionEqualsTheX87) {
    std::printf("decimal conversion:");
    Differences d;
    Operands r(8);
    const SoftExtended none;
    for (int i = 0; i < 20'000; ++i) {
        std::string digits;
        const int length = r.Uniform(1, 40);
        for (int k = 0; k < length; ++k) {
            digits += static_cast<char>('0' + r.Uniform(0, 9));
        }
        const int fraction = r.Uniform(0, length);
        // Half of the exponents are ordinary; the rest reach past the format's largest value,
        // about 1.2e4932.
        const int exponent = r.Coin() ? r.Uniform(-30, 30) : r.Uniform(-4960, 4960);
        const auto soft = ConvertDigits<SoftExtended>(digits, fraction, exponent);
        const auto native = ConvertDigits<long double>(digits, fraction, exponent);
        d.Check(digits.c_str(), none, none, soft, Soft(native));
        d.CheckValue("to double", soft, static_cast<double>(soft), static_cast<double>(native));
    }
}

// The frame's own chains of operations, step by step: the rotation's products of a double and a
// single and their difference and sum, narrowed to double; the projection's product with 230, sum
// with 230, quotient plus the centre and rounding; the shade's differences.
TEST(SoftExtended, EqualsTheX87OnTheFramesOperations) {
    std::printf("the frame's operations:");
    Differences d;
    Operands r(9);
    const SoftExtended none;
    for (int i = 0; i < RandomCases / 4; ++i) {
        const double c = FrameDouble(r);
        const double s = FrameDouble(r);
        const float a = FrameSingle(r);
        const float b = FrameSingle(r);
        const SoftExtended ca = SoftExtended(c) * SoftExtended(a);
        const SoftExtended sb = SoftExtended(s) * SoftExtended(b);
        // Both factors are widened before the multiplication. Multiplying first would round the
        // product to a double and lose the extra bits under test.
        const long double nativeCa = static_cast<long double>(c) * static_cast<long double>(a);
        const long double nativeSb = static_cast<long double>(s) * static_cast<long double>(b);
        d.Check("c * a", none, none, ca, Soft(nativeCa));
        d.Check("s * b", none, none, sb, Soft(nativeSb));
        d.Check("c * a - s * b", ca, sb, ca - sb, Soft(nativeCa - nativeSb));
        d.Check("c * a + s * b", ca, sb, ca + sb, Soft(nativeCa + nativeSb));
        // The emulated values feed both sides of the later steps, so a difference in narrowing is
        // reported where it happens and does not spread into the checks below.
        const double first = static_cast<double>(ca - sb);
        const double second = static_cast<double>(ca + sb);
        d.CheckValue("narrowed difference", ca - sb, first,
                     static_cast<double>(nativeCa - nativeSb));
        d.CheckValue("narrowed sum", ca + sb, second, static_cast<double>(nativeCa + nativeSb));

        const double depth = r.Coin() ? second : FrameDouble(r);
        const SoftExtended product = SoftExtended(first) * SoftExtended(230);
        const SoftExtended distance = SoftExtended(depth) + SoftExtended(230);
        // With first = 23 and depth = 0 this is 5290 / 230 + 160 = 183. A depth of -230 makes the
        // divisor zero, so the infinity or NaN that follows is also carried through to the integer
        // conversion.
        const SoftExtended projected = product / distance + SoftExtended(160);
        const long double nativeProduct = static_cast<long double>(first) * 230.0L;
        const long double nativeDistance = static_cast<long double>(depth) + 230.0L;
        const long double nativeProjected = nativeProduct / nativeDistance + 160.0L;
        d.Check("offset * 230", none, none, product, Soft(nativeProduct));
        d.Check("depth + 230", none, none, distance, Soft(nativeDistance));
        d.Check("quotient + 160", product, distance, projected, Soft(nativeProjected));
        d.CheckValue("rounded", projected, x87::RoundToInt32(projected), Fistp(nativeProjected));

        const SoftExtended shade =
            ((SoftExtended(720) - SoftExtended(first)) - SoftExtended(second)) -
            SoftExtended(depth);
        // The subtractions run in the same order as the emulated ones. Each rounds its result, so
        // grouping them differently could change the last bit.
        const long double nativeShade = ((720.0L - first) - second) - depth;
        d.Check("shade", none, none, shade, Soft(nativeShade));
    }
}

#endif

// These hold on any machine: the constants and the special values the system meets.
TEST(SoftExtended, ExactConstantsAndSpecialValues) {
    // The parts mean significand times 2^-62, which puts the value between 2 and 4; the biased
    // exponent is therefore one above the bias, 0x4000.
    const SoftExtended pi = SoftExtended::FromParts(false, -62, 0xC90FDAA22168C235);
    EXPECT_EQ(static_cast<double>(pi), std::numbers::pi);
    EXPECT_EQ(pi.SignExponent, 0x4000);
    EXPECT_EQ(static_cast<double>(SoftExtended(230) / SoftExtended(0.0)),
              std::numeric_limits<double>::infinity());
    EXPECT_TRUE((SoftExtended(0.0) / SoftExtended(0.0)).IsNaN());
    EXPECT_EQ(x87::RoundToInt32(SoftExtended(0.0) / SoftExtended(0.0)), INT32_MIN);
    EXPECT_EQ(x87::RoundToInt32(SoftExtended(160.5)), 160);
    EXPECT_EQ(x87::RoundToInt32(SoftExtended(161.5)), 162);
    EXPECT_EQ(x87::RoundToInt32(SoftExtended(-2.5)), -2);
    EXPECT_EQ(static_cast<double>(SoftExtended(0.1f)), 0.100000001490116119384765625);
#ifdef KALIDROME_HAVE_X87
    EXPECT_TRUE(Same(pi, Soft(std::numbers::pi_v<long double>)));
#endif
}

// The operators' inline forms against the general routines they stand in for, on every kind of
// operand and on the frame's own: this holds on any machine, the x87 or not (on 64-bit ARM, where
// the system computes with the emulation, too).
TEST(SoftExtended, InlineFormsEqualTheGeneralRoutines) {
    std::printf("inline forms:");
    Differences d;
    Operands r(10);
    for (int i = 0; i < RandomCases; ++i) {
        SoftExtended a = r.Any();
        SoftExtended b = r.Pair(a);
        // Every second pass replaces the drawn operands with the frame's kind, so ordinary values
        // and rare ones both go through the inline forms.
        if (i % 2 == 0) {
            a = SoftExtended(FrameDouble(r));
            b = r.Coin() ? SoftExtended(FrameSingle(r)) : SoftExtended(FrameDouble(r));
        }
        // Both sides are emulated here, so in a failure message the value labelled x87 is the
        // general routine's.
        d.Check("add", a, b, a + b, SoftExtended::Add(a, b));
        d.Check("subtract", a, b, a - b, SoftExtended::Subtract(a, b));
        d.Check("multiply", a, b, a * b, SoftExtended::Multiply(a, b));
        d.Check("divide", a, b, a / b, SoftExtended::Divide(a, b));
        d.CheckValue("to double", a, static_cast<double>(a), a.NarrowToDouble());
        const uint64_t bits = r.Bits();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        d.Check("from double", a, b, SoftExtended(x), SoftExtended::FromDouble(x));
        const auto low = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &low, sizeof f);
        d.Check("from float", a, b, SoftExtended(f), SoftExtended::FromFloat(f));
    }
}

} // namespace

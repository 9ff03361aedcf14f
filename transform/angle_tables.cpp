// Sines and cosines by whole degree, -359..359, filled once at start-up.
#include "transform/angle_tables.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace transform {

static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format");

double SinTable[AngleTableSize];
double CosTable[AngleTableSize];

namespace {

// i degrees in radians: i exactly, times pi rounded to the 64-bit significand, then over 180.
long double Radians(int degrees) {
    return static_cast<long double>(degrees) * std::numbers::pi_v<long double> / 180.0L;
}

} // namespace

void InitAngleTables() {
    // The whole sine table is filled before the cosine table.
    for (int i = -MaxAngle; i <= MaxAngle; ++i) {
        SinTable[MaxAngle + i] = static_cast<double>(std::sin(Radians(i)));
    }
    for (int i = -MaxAngle; i <= MaxAngle; ++i) {
        CosTable[MaxAngle + i] = static_cast<double>(std::cos(Radians(i)));
    }
}

} // namespace transform

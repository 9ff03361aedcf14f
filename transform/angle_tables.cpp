// Sines and cosines by whole degree, -359..359, filled once at start-up.
#include "transform/angle_tables.h"

#include "platform/x87/extended.h"
#include "transform/angle_values.h"

#include <cmath>
#include <numbers>

namespace transform {

double SinTable[AngleTableSize];
double CosTable[AngleTableSize];

namespace {

// Pi rounded to the 64-bit significand, written out bit for bit.
constexpr long double Pi = 0xc.90fdaa22168c235p-2L;

// i degrees in radians: i exactly, times pi, then over 180, each step rounded to 64 bits.
long double Radians(int degrees) {
    return static_cast<long double>(degrees) * Pi / 180.0L;
}

} // namespace

void InitAngleTables() {
    // Where long double is not the 80-bit extended format (WebAssembly, 64-bit ARM, the build on
    // the emulation), there is no extended-precision sine to take: the tables are copied from the
    // source, where kalidrome-angle-values wrote them from a native build's own.
    if constexpr (!x87::ExtendedIsNative) {
        for (int i = 0; i < AngleTableSize; ++i) {
            SinTable[i] = SinValues[i];
            CosTable[i] = CosValues[i];
        }
        return;
    }
    // On x86-64 the values are the C++ library's sine and cosine of long double, the 80-bit
    // format (glibc's, worked out in software on that format, not the x87's FSIN instruction),
    // each rounded to double. The transform tests hold them to the copy in the source bit for bit,
    // and the golden frames hold every picture made from them, so a library that computed one
    // differently would be caught. The whole sine table is filled before the cosine table.
    for (int i = -MaxAngle; i <= MaxAngle; ++i) {
        SinTable[MaxAngle + i] = static_cast<double>(std::sin(Radians(i)));
    }
    for (int i = -MaxAngle; i <= MaxAngle; ++i) {
        CosTable[MaxAngle + i] = static_cast<double>(std::cos(Radians(i)));
    }
}

} // namespace transform

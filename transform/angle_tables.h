// Sines and cosines by whole degree, -359..359, filled once at start-up.
#pragma once

#include <cstdint>

namespace transform {

constexpr int MaxAngle = 359;
constexpr int AngleTableSize = 2 * MaxAngle + 1;

// Element MaxAngle + i holds the value for i degrees; use SinOf / CosOf to index by degree.
extern double SinTable[AngleTableSize];
extern double CosTable[AngleTableSize];

inline double SinOf(int16_t degrees) {
    return SinTable[MaxAngle + degrees];
}
inline double CosOf(int16_t degrees) {
    return CosTable[MaxAngle + degrees];
}

void InitAngleTables();

} // namespace transform

// A point of the mesh: model coordinates, accumulated whole-degree angles, rotated coordinates.
#pragma once

#include "platform/x87/extended.h"

#include <cstdint>
#include <span>

namespace transform {

constexpr x87::Extended ViewDistance{230};
constexpr x87::Extended ScreenCentreX{160};
constexpr x87::Extended ScreenCentreY{100};

struct Vertex {
    double ModelX;
    double ModelY;
    double ModelZ;
    double RotatedX;
    double RotatedY;
    double RotatedZ;
    int16_t AngleX;
    int16_t AngleY;
    int16_t AngleZ;

    // Adds the steps to the angles and turns the model point by all three angles afresh.
    void Rotate(int16_t stepX, int16_t stepY, int16_t stepZ);

    // The projected screen column and row, rounded to nearest (ties to even) to a 32-bit integer
    // of which the low 16 bits are returned. A point with no projection (in the eye's plane, or
    // beyond the 32-bit range) gets the x87's integer indefinite, -2147483648, whose low bits are
    // 0.
    int16_t ScreenX() const;
    int16_t ScreenY() const;

    // The same projections through RoundToInt32Reference, the library's rounding: the plain
    // definition the reference face pass takes. Built only into kalidrome_transform_reference,
    // which tests and benchmarks link and no program does.
    int16_t ScreenXReference() const;
    int16_t ScreenYReference() const;
};

// (offset * 230) / (depth + 230) + centre, in extended precision in that order, rounded by round
// to a 32-bit integer of which the screen keeps the low 16 bits: ScreenX and ScreenY with the
// rounding given. A vertex in the eye's plane has no projection: the quotient is infinite or NaN
// (the FPU's divide-by-zero is masked), which converts to the integer indefinite, so the vertex
// lands where that value puts it.
using Conversion = int32_t (*)(x87::Extended);
int16_t Project(double offset, double depth, x87::Extended centre, Conversion round);

// Vertex::Rotate(stepX, stepY, stepZ) on every vertex, with the same results, several vertices at
// a time so that the processor can overlap their work. Rotate, one vertex after another, is the
// reference it is checked and measured against.
void RotateEach(std::span<Vertex> vertices, int16_t stepX, int16_t stepY, int16_t stepZ);

} // namespace transform

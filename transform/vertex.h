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

    // The same projections through RoundToInt32Reference, the library's rounding: the reference
    // the face pass is measured against.
    int16_t ScreenXReference() const;
    int16_t ScreenYReference() const;
};

// Vertex::Rotate(stepX, stepY, stepZ) on every vertex, with the same results, several vertices at
// a time so that the processor can overlap their work. Rotate, one vertex after another, is the
// reference it is checked and measured against.
void RotateEach(std::span<Vertex> vertices, int16_t stepX, int16_t stepY, int16_t stepZ);

} // namespace transform

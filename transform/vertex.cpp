// A point of the mesh: model coordinates, accumulated whole-degree angles, rotated coordinates.
#include "transform/vertex.h"

#include "platform/x87/rounding.h"
#include "platform/x87/soft_rotation_pair.h"
#include "platform/x87/soft_rounded_integers.h"
#include "transform/angle_tables.h"

namespace transform {

namespace {

// An angle that has left -359..359 starts again from 0: it is reset, not reduced, so 358 + 5
// gives 0 and not 3. With steps of one degree the two agree.
int16_t KeepInTable(int16_t angle) {
    return angle > MaxAngle || angle < -MaxAngle ? int16_t{0} : angle;
}

int16_t AddAngle(int16_t angle, int16_t step) {
    return static_cast<int16_t>(angle + step);
}

// One stage of the rotation, the same sign pattern for every axis: the first coordinate becomes
// c * first - s * second and the second s * first + c * second. The table entries and the
// single working copies are multiplied and summed in extended precision and rounded once, to the
// double they are stored in.
struct TurnedPair {
    double First;
    double Second;
};

TurnedPair Turn(int16_t angle, float first, float second) {
    // On the emulation the pair is worked out in doubles wherever that stores the same doubles
    // (x87::RotationPair says why).
    if constexpr (!x87::ExtendedIsNative) {
        const x87::RotatedPair pair = x87::RotationPair(CosOf(angle), SinOf(angle), first, second);
        return {pair.First, pair.Second};
    }
    const x87::Extended c = CosOf(angle);
    const x87::Extended s = SinOf(angle);
    const x87::Extended a = first;
    const x87::Extended b = second;
    return {static_cast<double>(c * a - s * b), static_cast<double>(s * a + c * b)};
}

// Rotate on the N vertices from v. Method: each stage is done for all N before the next, so that
// their chains of dependent steps (a product, a sum, a store to a double and its narrowing to a
// single, each waiting on the one before) are handed to the processor side by side instead of one
// vertex after another. Why the results are Rotate's: each vertex's values come from its own
// fields through the same operations in the same order, in the same floating-point environment;
// the vertices share nothing, so the order in which their operations are interleaved cannot change
// them. The extended-precision temporaries keep their full width wherever they are held.
template <int N>
[[gnu::always_inline]] inline void RotateGroup(Vertex* v, int16_t stepX, int16_t stepY,
                                               int16_t stepZ) {
    float x[N];
    float y[N];
    float z[N];
    for (int k = 0; k < N; ++k) {
        v[k].AngleX = AddAngle(v[k].AngleX, stepX);
        v[k].AngleY = AddAngle(v[k].AngleY, stepY);
        v[k].AngleZ = AddAngle(v[k].AngleZ, stepZ);
        // Every stage starts from single-precision copies; a rotation never starts from the
        // previous rotated coordinates, so turning accumulates no drift.
        x[k] = static_cast<float>(v[k].ModelX);
        y[k] = static_cast<float>(v[k].ModelY);
        z[k] = static_cast<float>(v[k].ModelZ);
    }
    for (int k = 0; k < N; ++k) {
        v[k].AngleX = KeepInTable(v[k].AngleX);
        const TurnedPair aboutX = Turn(v[k].AngleX, y[k], z[k]);
        v[k].RotatedY = aboutX.First;
        v[k].RotatedZ = aboutX.Second;
        y[k] = static_cast<float>(v[k].RotatedY);
        z[k] = static_cast<float>(v[k].RotatedZ);
    }
    // About the y axis the pair is (x, z): x * c - z * s, not x * c + z * s. The final depth is
    // this stage's double, never narrowed.
    for (int k = 0; k < N; ++k) {
        v[k].AngleY = KeepInTable(v[k].AngleY);
        const TurnedPair aboutY = Turn(v[k].AngleY, x[k], z[k]);
        v[k].RotatedX = aboutY.First;
        v[k].RotatedZ = aboutY.Second;
        x[k] = static_cast<float>(v[k].RotatedX);
    }
    for (int k = 0; k < N; ++k) {
        v[k].AngleZ = KeepInTable(v[k].AngleZ);
        const TurnedPair aboutZ = Turn(v[k].AngleZ, x[k], y[k]);
        v[k].RotatedX = aboutZ.First;
        v[k].RotatedY = aboutZ.Second;
    }
}

} // namespace

void Vertex::Rotate(int16_t stepX, int16_t stepY, int16_t stepZ) {
    RotateGroup<1>(this, stepX, stepY, stepZ);
}

void RotateEach(std::span<Vertex> vertices, int16_t stepX, int16_t stepY, int16_t stepZ) {
    // Six at a time measured fastest here: fewer leave the processor waiting, more gain nothing.
    constexpr size_t Group = 6;
    size_t i = 0;
    for (; i + Group <= vertices.size(); i += Group) {
        RotateGroup<Group>(&vertices[i], stepX, stepY, stepZ);
    }
    for (; i < vertices.size(); ++i) {
        RotateGroup<1>(&vertices[i], stepX, stepY, stepZ);
    }
}

int16_t Project(double offset, double depth, x87::Extended centre, Conversion round) {
    const x87::Extended product = offset * ViewDistance;
    const x87::Extended distance = depth + ViewDistance;
    return static_cast<int16_t>(round(product / distance + centre));
}

namespace {

// Project with the x87's rounding. On the emulation the chain is worked out in doubles wherever
// that stores the same integer (x87::RoundedQuotientPlus says why): the constants are small
// integers, exact as doubles.
int16_t ProjectRounded(double offset, double depth, x87::Extended centre) {
    if constexpr (!x87::ExtendedIsNative) {
        return static_cast<int16_t>(x87::RoundedQuotientPlus(
            offset, static_cast<double>(ViewDistance), depth, static_cast<double>(ViewDistance),
            static_cast<double>(centre)));
    }
    return Project(offset, depth, centre, x87::RoundToInt32);
}

} // namespace

int16_t Vertex::ScreenX() const {
    return ProjectRounded(RotatedX, RotatedZ, ScreenCentreX);
}

int16_t Vertex::ScreenY() const {
    return ProjectRounded(RotatedY, RotatedZ, ScreenCentreY);
}

} // namespace transform

// A point of the mesh: model coordinates, accumulated whole-degree angles, rotated coordinates.
#include "transform/vertex.h"

#include "transform/angle_tables.h"
#include "transform/rounding.h"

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
    const Extended c = CosOf(angle);
    const Extended s = SinOf(angle);
    const Extended a = first;
    const Extended b = second;
    return {static_cast<double>(c * a - s * b), static_cast<double>(s * a + c * b)};
}

// (offset * 230) / (depth + 230) + centre, in extended precision in that order, rounded to the
// nearest 32-bit integer of which the screen keeps the low 16 bits. A vertex in the eye's plane
// has no projection: the quotient is infinite or NaN (the FPU's divide-by-zero is masked), which
// converts to the integer indefinite, so the vertex lands where that value puts it.
using Conversion = int32_t (*)(Extended);

int16_t Project(double offset, double depth, Extended centre, Conversion round) {
    const Extended product = offset * ViewDistance;
    const Extended distance = depth + ViewDistance;
    return static_cast<int16_t>(round(product / distance + centre));
}

} // namespace

void Vertex::Rotate(int16_t stepX, int16_t stepY, int16_t stepZ) {
    AngleX = AddAngle(AngleX, stepX);
    AngleY = AddAngle(AngleY, stepY);
    AngleZ = AddAngle(AngleZ, stepZ);

    // Every stage starts from single-precision copies; a rotation never starts from the previous
    // rotated coordinates, so turning accumulates no drift.
    float x = static_cast<float>(ModelX);
    float y = static_cast<float>(ModelY);
    float z = static_cast<float>(ModelZ);

    AngleX = KeepInTable(AngleX);
    const TurnedPair aboutX = Turn(AngleX, y, z);
    RotatedY = aboutX.First;
    RotatedZ = aboutX.Second;
    y = static_cast<float>(RotatedY);
    z = static_cast<float>(RotatedZ);

    // About the y axis the pair is (x, z): x * c - z * s, not x * c + z * s. The final depth is
    // this stage's double, never narrowed.
    AngleY = KeepInTable(AngleY);
    const TurnedPair aboutY = Turn(AngleY, x, z);
    RotatedX = aboutY.First;
    RotatedZ = aboutY.Second;
    x = static_cast<float>(RotatedX);

    AngleZ = KeepInTable(AngleZ);
    const TurnedPair aboutZ = Turn(AngleZ, x, y);
    RotatedX = aboutZ.First;
    RotatedY = aboutZ.Second;
}

int16_t Vertex::ScreenX() const {
    return Project(RotatedX, RotatedZ, ScreenCentreX, RoundToInt32);
}

int16_t Vertex::ScreenY() const {
    return Project(RotatedY, RotatedZ, ScreenCentreY, RoundToInt32);
}

int16_t Vertex::ScreenXReference() const {
    return Project(RotatedX, RotatedZ, ScreenCentreX, RoundToInt32Reference);
}

int16_t Vertex::ScreenYReference() const {
    return Project(RotatedY, RotatedZ, ScreenCentreY, RoundToInt32Reference);
}

} // namespace transform

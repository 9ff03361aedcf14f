// The face pass: a flat depth shade per face, back faces removed by their screen winding alone.
#include "app/face_pass.h"

#include "app/mesh.h"
#include "raster/triangle.h"
#include "transform/rounding.h"

namespace app {

namespace {

// Twice the signed screen area of a, b, c, (A - B) x (C - B), positive when the corners run
// counter-clockwise with rows growing downward. The products are 32-bit register arithmetic and
// wrap; only the low 16 bits count, as if the whole sum were formed in 16 bits.
int16_t FacingValue(int16_t xA, int16_t yA, int16_t xB, int16_t yB, int16_t xC, int16_t yC) {
    const uint32_t first = static_cast<uint32_t>(xA - xB) * static_cast<uint32_t>(yC - yB);
    const uint32_t second = static_cast<uint32_t>(xB - xC) * static_cast<uint32_t>(yB - yA);
    return static_cast<int16_t>(static_cast<int32_t>(first - second));
}

bool IsVertexIndex(int16_t index) {
    return index >= 0 && index < VertexCount;
}

} // namespace

int16_t FaceShade(double depthA, double depthB, double depthC) {
    const transform::Extended shade = ((ShadeBase - depthA) - depthB) - depthC;
    return static_cast<int16_t>(transform::RoundToInt32(shade));
}

uint8_t FaceColour(int16_t shade) {
    return static_cast<uint8_t>(shade);
}

void DrawFace(transform::Vertex a, transform::Vertex b, transform::Vertex c, uint8_t colour) {
    const int16_t xA = a.ScreenX();
    const int16_t yA = a.ScreenY();
    const int16_t xB = b.ScreenX();
    const int16_t yB = b.ScreenY();
    const int16_t xC = c.ScreenX();
    const int16_t yC = c.ScreenY();
    if (FacingValue(xA, yA, xB, yB, xC, yC) > CullThreshold) {
        raster::FillTriangle(xA, yA, xB, yB, xC, yC, static_cast<int16_t>(colour));
    }
}

void FacePass() {
    for (const Face& face : Faces) {
        if (!IsVertexIndex(face.IndexA) || !IsVertexIndex(face.IndexB) ||
            !IsVertexIndex(face.IndexC)) {
            continue;
        }
        const transform::Vertex& a = Vertices[face.IndexA];
        const transform::Vertex& b = Vertices[face.IndexB];
        const transform::Vertex& c = Vertices[face.IndexC];
        DrawFace(a, b, c, FaceColour(FaceShade(a.RotatedZ, b.RotatedZ, c.RotatedZ)));
    }
}

} // namespace app

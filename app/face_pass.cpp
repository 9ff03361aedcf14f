// The face pass: a flat depth shade per face, back faces removed by their screen winding alone.
#include "app/face_pass.h"

#include "app/mesh.h"
#include "platform/x87/rounding.h"
#include "platform/x87/soft_rounded_integers.h"
#include "raster/display.h"
#include "raster/triangle.h"

#include <algorithm>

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
    // On the emulation the chain is worked out in doubles wherever that stores the same integer
    // (x87::RoundedDifferences says why); 720 is exact as a double.
    if constexpr (!x87::ExtendedIsNative) {
        return static_cast<int16_t>(
            x87::RoundedDifferences(static_cast<double>(ShadeBase), depthA, depthB, depthC));
    }
    const x87::Extended shade = ((ShadeBase - depthA) - depthB) - depthC;
    return static_cast<int16_t>(x87::RoundToInt32(shade));
}

uint8_t FaceColour(int16_t shade) {
    return static_cast<uint8_t>(shade);
}

void DrawCorners(const Corners& p, uint8_t colour, TriangleFiller fill) {
    if (FacingValue(p.XA, p.YA, p.XB, p.YB, p.XC, p.YC) > CullThreshold) {
        fill(p.XA, p.YA, p.XB, p.YB, p.XC, p.YC, static_cast<int16_t>(colour));
    }
}

bool IsFace(const Face& face) {
    return IsVertexIndex(face.IndexA) && IsVertexIndex(face.IndexB) && IsVertexIndex(face.IndexC);
}

void DrawFace(transform::Vertex a, transform::Vertex b, transform::Vertex c, uint8_t colour) {
    DrawCorners({a.ScreenX(), a.ScreenY(), b.ScreenX(), b.ScreenY(), c.ScreenX(), c.ScreenY()},
                colour, raster::FillTriangle);
}

namespace {

// The area grown to hold a filled triangle: each of its rows runs between positions that move from
// one corner towards another by truncated steps, and truncation toward zero keeps a position's
// column between the two corners' columns, so no pixel lies outside the corners' bounding box.
PixelRectangle Including(PixelRectangle area, int16_t xA, int16_t yA, int16_t xB, int16_t yB,
                         int16_t xC, int16_t yC) {
    const auto clip = [](int v, int low, int high) {
        return static_cast<int16_t>(std::clamp(v, low, high));
    };
    constexpr int LastColumn = raster::ScreenWidth - 2;
    constexpr int LastRow = raster::ScreenHeight - 2;
    const int16_t left = clip(std::min({xA, xB, xC}), 1, LastColumn);
    const int16_t right = clip(std::max({xA, xB, xC}), 1, LastColumn);
    const int16_t top = clip(std::min({yA, yB, yC}), 1, LastRow);
    const int16_t bottom = clip(std::max({yA, yB, yC}), 1, LastRow);
    if (area.IsEmpty()) {
        return {left, top, right, bottom};
    }
    return {std::min(area.Left, left), std::min(area.Top, top), std::max(area.Right, right),
            std::max(area.Bottom, bottom)};
}

} // namespace

// Method: every vertex is projected once, before the faces, instead of once for every corner of
// every face; a face's shade is formed only when it faces the viewer; and the filler skips the
// rows off the screen. Why it gives FacePassReference's bytes: a projection is a pure function of
// the rotated coordinates, which the pass does not change, so a corner's projection is the same
// whenever it is taken; the shade decides only the colour of a face that is filled; and
// FillTriangle stores the same pixels as FillTriangleReference.
PixelRectangle FacePass() {
    PixelRectangle drawn{1, 1, 0, 0};
    int16_t screenX[VertexCount];
    int16_t screenY[VertexCount];
    for (int i = 0; i < VertexCount; ++i) {
        screenX[i] = Vertices[i].ScreenX();
        screenY[i] = Vertices[i].ScreenY();
    }
    for (const Face& face : Faces) {
        if (!IsFace(face)) {
            continue;
        }
        const int16_t xA = screenX[face.IndexA];
        const int16_t yA = screenY[face.IndexA];
        const int16_t xB = screenX[face.IndexB];
        const int16_t yB = screenY[face.IndexB];
        const int16_t xC = screenX[face.IndexC];
        const int16_t yC = screenY[face.IndexC];
        if (FacingValue(xA, yA, xB, yB, xC, yC) > CullThreshold) {
            const uint8_t colour =
                FaceColour(FaceShade(Vertices[face.IndexA].RotatedZ, Vertices[face.IndexB].RotatedZ,
                                     Vertices[face.IndexC].RotatedZ));
            raster::FillTriangle(xA, yA, xB, yB, xC, yC, static_cast<int16_t>(colour));
            drawn = Including(drawn, xA, yA, xB, yB, xC, yC);
        }
    }
    return drawn;
}

} // namespace app

// The face pass as plainly written, the definition FacePass is held to.
#include "app/face_pass.h"

#include "app/mesh.h"
#include "platform/x87/rounding.h"
#include "raster/triangle.h"

namespace app {

namespace {

// FaceShade through the library's rounding, RoundToInt32Reference.
int16_t FaceShadeReference(double depthA, double depthB, double depthC) {
    const x87::Extended shade = ((ShadeBase - depthA) - depthB) - depthC;
    return static_cast<int16_t>(x87::RoundToInt32Reference(shade));
}

} // namespace

void FacePassReference() {
    for (const Face& face : Faces) {
        if (!IsFace(face)) {
            continue;
        }
        const transform::Vertex& a = Vertices[face.IndexA];
        const transform::Vertex& b = Vertices[face.IndexB];
        const transform::Vertex& c = Vertices[face.IndexC];
        const uint8_t colour = FaceColour(FaceShadeReference(a.RotatedZ, b.RotatedZ, c.RotatedZ));
        DrawCorners({a.ScreenXReference(), a.ScreenYReference(), b.ScreenXReference(),
                     b.ScreenYReference(), c.ScreenXReference(), c.ScreenYReference()},
                    colour, raster::FillTriangleReference);
    }
}

} // namespace app

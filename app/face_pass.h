// The face pass: every face of the mesh that turns towards the viewer, filled with a depth shade.
#pragma once

#include "app/pixel_rectangle.h"
#include "transform/vertex.h"

#include <cstdint>

namespace app {

// The shade of a face at depth 0; nearer faces (smaller depths) get larger shades.
constexpr x87::Extended ShadeBase{720};

// A face is filled only when its doubled screen area, narrowed to 16 bits, is above this.
constexpr int16_t CullThreshold = 5;

// 720 minus the three rotated depths, subtracted in extended precision in this order, rounded to
// the nearest integer (ties to even) as a 32-bit value of which the shade keeps the low 16 bits. A
// sum that fits no 32-bit integer rounds to -2147483648, whose low 16 bits give shade 0.
int16_t FaceShade(double depthA, double depthB, double depthC);

// The palette index of a shade: its low 8 bits, so 256 gives 0 and -1 gives 255.
uint8_t FaceColour(int16_t shade);

// Projects the three corners and fills the screen triangle a, b, c in the colour when the corners
// run counter-clockwise on the screen with a doubled area of 6 or more; the cross product is formed
// in 32 bits and narrowed to 16 before the test, so an area of 2^15 and above can wrap to a skip.
// The corners are copies: the mesh is not touched.
void DrawFace(transform::Vertex a, transform::Vertex b, transform::Vertex c, uint8_t colour);

// Faces 0..79 in index order, each shaded from the rotated depths as they stand and drawn with
// DrawFace into the back buffer, later faces over earlier ones. A face naming a vertex outside
// 0..41 is skipped. Returns the area the filled faces lie in: the corners' bounding box of every
// filled face, cut to the drawable area, since a filled row never reaches past its corners.
PixelRectangle FacePass();

// The same pass as plainly written: every face's three corners projected and its shade formed
// whether it is drawn or not, and filled by raster::FillTriangleReference. The plain definition
// FacePass must equal, which it is checked and measured against; built only into
// kalidrome_app_reference, which tests and benchmarks link and no program does.
void FacePassReference();

// The steps DrawFace and the reference pass share.
using TriangleFiller = void (*)(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                int32_t y3, int16_t c);

// A face's corners as projected on the screen.
struct Corners {
    int16_t XA, YA, XB, YB, XC, YC;
};

// DrawFace from projected corners, with the filler to use: the fast one, or the reference.
void DrawCorners(const Corners& p, uint8_t colour, TriangleFiller fill);

struct Face;

// Whether the face names three vertices of the mesh.
bool IsFace(const Face& face);

} // namespace app

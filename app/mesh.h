// The mesh the demo spins: 42 vertices and 80 faces, owned by the driver for the whole run.
#pragma once

#include "transform/vertex.h"

#include <cstdint>

namespace app {

constexpr int VertexCount = 42;
constexpr int FaceCount = 80;

// A triangle by its three corners' vertex indices, in the order of the file: the order decides
// which side faces the viewer.
struct Face {
    int16_t IndexA;
    int16_t IndexB;
    int16_t IndexC;
};

extern transform::Vertex Vertices[VertexCount];
extern Face Faces[FaceCount];

} // namespace app

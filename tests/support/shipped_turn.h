// The shipped mesh in every orientation of one whole turn, for tests that draw real frames.
#pragma once

#include "app/mesh.h"
#include "transform/vertex.h"

#include <array>
#include <vector>

namespace support {

using Orientation = std::array<transform::Vertex, app::VertexCount>;

// The vertices as they stand at the face pass of frames 0..359, from the source tree's
// kalidrome.vrx; loaded once. Leaves the mesh's faces in app::Faces and the vertices of frame 0
// in app::Vertices.
const std::vector<Orientation>& ShippedTurn();

// Puts the vertices of one orientation into app::Vertices.
void UseOrientation(const Orientation& orientation);

} // namespace support

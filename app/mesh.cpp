// The mesh the demo spins: 42 vertices and 80 faces, zero until LoadMesh fills them.
#include "app/mesh.h"

namespace app {

transform::Vertex Vertices[VertexCount];
Face Faces[FaceCount];

} // namespace app

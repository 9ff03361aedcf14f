// kalidrome-make-mesh: writes the mesh the demo ships with, kalidrome.vrx, a geodesic sphere.
#include "tools/make_mesh/geodesic_sphere.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr char Usage[] = "usage: kalidrome-make-mesh [FILE]\n"
                         "Writes the demo's mesh, a geodesic sphere of 42 vertices and 80 faces\n"
                         "of radius 80, to FILE (kalidrome.vrx when none is given).\n";

// A remark after z shows that the rest of a vertex line is never read.
const char* RemarkFor(int vertex) {
    switch (vertex) {
    case 0:
        return "   corners of the icosahedron: 0..11";
    case make_mesh::CornerCount:
        return "   midpoints of its edges, pushed out to radius 80: 12..41";
    case make_mesh::SphereVertexCount - 1:
        return "   the 80 faces follow: three corners, then the icosahedron face and part";
    default:
        return "";
    }
}

bool WriteMesh(std::FILE* file, const make_mesh::GeodesicSphere& sphere) {
    for (int n = 0; n < make_mesh::SphereVertexCount; ++n) {
        const make_mesh::Point& p = sphere.Vertices[static_cast<size_t>(n)];
        std::fprintf(file, "%2d %10.6f %10.6f %10.6f%s\n", n, p.X, p.Y, p.Z, RemarkFor(n));
    }
    // The sixth integer is the face's own index, for the reader of the file.
    for (int f = 0; f < make_mesh::SphereFaceCount; ++f) {
        const make_mesh::Triangle& t = sphere.Faces[static_cast<size_t>(f)];
        std::fprintf(file, "%2d %2d %2d %2d %d %2d\n", t.A, t.B, t.C, t.Parent, t.Part, f);
    }
    return std::ferror(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                                   std::string_view(argv[1]) == "-h"))) {
        std::fputs(Usage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const char* path = argc == 2 ? argv[1] : "kalidrome.vrx";
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "kalidrome-make-mesh: cannot write %s\n", path);
        return 1;
    }
    const bool written = WriteMesh(file, make_mesh::MakeGeodesicSphere());
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "kalidrome-make-mesh: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

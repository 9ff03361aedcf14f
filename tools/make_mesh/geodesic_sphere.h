// The shipped mesh: an icosahedron with each face split into four, pushed out onto a sphere.
#pragma once

#include <array>

namespace make_mesh {

constexpr int CornerCount = 12;
constexpr int SphereVertexCount = 42;
constexpr int SphereFaceCount = 80;
constexpr double SphereRadius = 80.0;

struct Point {
    double X;
    double Y;
    double Z;
};

struct Triangle {
    int A;
    int B;
    int C;
    // The icosahedron face the triangle was cut from, and which of its four parts it is: 0 the
    // middle, 1..3 the parts at its first, second and third corner.
    int Parent;
    int Part;
};

struct GeodesicSphere {
    // The twelve corners of the icosahedron first, then the midpoints of its 30 edges in the order
    // the faces first meet them.
    std::array<Point, SphereVertexCount> Vertices;
    // Each wound so that, with x to the right, y down and z away from the viewer, a triangle that
    // turns towards the viewer runs counter-clockwise on the screen: (C - B) x (A - B) points out
    // of the sphere.
    std::array<Triangle, SphereFaceCount> Faces;
};

GeodesicSphere MakeGeodesicSphere();

} // namespace make_mesh

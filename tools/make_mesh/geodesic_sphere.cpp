// The shipped mesh: an icosahedron with each face split into four, pushed out onto a sphere.
#include "tools/make_mesh/geodesic_sphere.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace make_mesh {

namespace {

// Builds the mesh as indexed triangles, so neighbouring faces share vertices instead of repeating
// them. MakeGeodesicSphere walks the icosahedron's face table and asks a Builder for three edge
// midpoints per face, then has it add four triangles over them. The Builder puts the corners in
// first, so the table's indexes are also vertex indexes in the result. Midpoints follow in the
// order they are first asked for, which means reordering the table renumbers them.
constexpr double Phi = std::numbers::phi;

// The icosahedron's corners are the cyclic permutations of (0, +-1, +-phi).
constexpr std::array<Point, CornerCount> Corners = {{
    {-1, Phi, 0},
    {1, Phi, 0},
    {-1, -Phi, 0},
    {1, -Phi, 0},
    {0, -1, Phi},
    {0, 1, Phi},
    {0, -1, -Phi},
    {0, 1, -Phi},
    {Phi, 0, -1},
    {Phi, 0, 1},
    {-Phi, 0, -1},
    {-Phi, 0, 1},
}};

constexpr int IcosahedronFaceCount = 20;
constexpr std::array<std::array<int, 3>, IcosahedronFaceCount> IcosahedronFaces = {{
    {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
    {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
    {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
}};

Point Minus(Point p, Point q) {
    return {p.X - q.X, p.Y - q.Y, p.Z - q.Z};
}

Point Cross(Point p, Point q) {
    return {p.Y * q.Z - p.Z * q.Y, p.Z * q.X - p.X * q.Z, p.X * q.Y - p.Y * q.X};
}

double Dot(Point p, Point q) {
    return p.X * q.X + p.Y * q.Y + p.Z * q.Z;
}

// Scales p along its ray from the origin; p must not be the origin, where the division has no
// finite result.
Point OnSphere(Point p) {
    const double scale = SphereRadius / std::sqrt(Dot(p, p));
    return {p.X * scale, p.Y * scale, p.Z * scale};
}

class Builder {
public:
    Builder() {
        for (int i = 0; i < CornerCount; ++i) {
            sphere_.Vertices[static_cast<size_t>(i)] = OnSphere(Corners[static_cast<size_t>(i)]);
        }
    }

    // The vertex halfway along the edge, made the first time any face asks for it.
    int Midpoint(int a, int b) {
        // Sorting the ends gives one key for both directions: the first face asks for (5, 0) and
        // the second for (0, 5), and both get vertex 14.
        const std::pair<int, int> edge = std::minmax(a, b);
        const auto found = midpoints_.find(edge);
        if (found != midpoints_.end()) {
            return found->second;
        }
        const Point p = Vertex(a);
        const Point q = Vertex(b);
        const int index = vertexCount_++;
        sphere_.Vertices[static_cast<size_t>(index)] =
            OnSphere({(p.X + q.X) / 2, (p.Y + q.Y) / 2, (p.Z + q.Z) / 2});
        midpoints_.emplace(edge, index);
        return index;
    }

    // Adds the triangle wound so that its front is the outside of the sphere.
    void AddFace(int a, int b, int c, int parent, int part) {
        const Point centroid = {(Vertex(a).X + Vertex(b).X + Vertex(c).X) / 3,
                                (Vertex(a).Y + Vertex(b).Y + Vertex(c).Y) / 3,
                                (Vertex(a).Z + Vertex(b).Z + Vertex(c).Z) / 3};
        // This points outwards when a, b, c run counterclockwise seen from outside. A negative dot
        // product with the centroid means the reverse, and swapping b and c turns the triangle
        // over while a stays first.
        const Point normal = Cross(Minus(Vertex(c), Vertex(b)), Minus(Vertex(a), Vertex(b)));
        if (Dot(normal, centroid) < 0) {
            std::swap(b, c);
        }
        sphere_.Faces[static_cast<size_t>(faceCount_++)] = {a, b, c, parent, part};
    }

    const GeodesicSphere& Sphere() const {
        return sphere_;
    }

private:
    Point Vertex(int index) const {
        return sphere_.Vertices[static_cast<size_t>(index)];
    }

    GeodesicSphere sphere_{};
    std::map<std::pair<int, int>, int> midpoints_;
    int vertexCount_ = CornerCount;
    int faceCount_ = 0;
};

} // namespace

GeodesicSphere MakeGeodesicSphere() {
    Builder builder;
    for (int f = 0; f < IcosahedronFaceCount; ++f) {
        const auto& [a, b, c] = IcosahedronFaces[static_cast<size_t>(f)];
        const int ab = builder.Midpoint(a, b);
        const int bc = builder.Midpoint(b, c);
        const int ca = builder.Midpoint(c, a);
        // Part 0 is the middle triangle; parts 1, 2 and 3 hold the parent's corners a, b and c.
        builder.AddFace(ab, bc, ca, f, 0);
        builder.AddFace(a, ab, ca, f, 1);
        builder.AddFace(ab, b, bc, f, 2);
        builder.AddFace(ca, bc, c, f, 3);
    }
    // Returned by value, since the reference from Sphere ends with the local builder.
    return builder.Sphere();
}

} // namespace make_mesh

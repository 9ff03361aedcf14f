// The mesh the demo ships with: it loads, it is a closed sphere, and its front half is drawn.
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "platform/pc/runtime_start.h"
#include "tests/support/fatal_stop.h"
#include "tests/support/scratch_dir.h"
#include "transform/angle_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace {

using app::FaceCount;
using app::Faces;
using app::VertexCount;
using app::Vertices;

struct Point {
    long double X;
    long double Y;
    long double Z;
};

// The geometry is worked out in long double whatever the system computes in: on the x87 its own
// values, on the emulation their nearest doubles, far within the margins below.
[[maybe_unused]] long double Wide(long double x) {
    return x;
}
[[maybe_unused]] long double Wide(x87::SoftExtended x) {
    return static_cast<double>(x);
}

Point Rotated(int index) {
    const transform::Vertex& v = Vertices[index];
    return {Wide(v.RotatedX), Wide(v.RotatedY), Wide(v.RotatedZ)};
}

Point Minus(Point p, Point q) {
    return {p.X - q.X, p.Y - q.Y, p.Z - q.Z};
}

Point Cross(Point p, Point q) {
    return {p.Y * q.Z - p.Z * q.Y, p.Z * q.X - p.X * q.Z, p.X * q.Y - p.Y * q.X};
}

long double Dot(Point p, Point q) {
    return p.X * q.X + p.Y * q.Y + p.Z * q.Z;
}

long double Length(Point p) {
    return std::sqrt(Dot(p, p));
}

// Twice the signed screen area of the face as the face pass forms it, narrowed to 16 bits.
int16_t FacingValue(const app::Face& face) {
    const transform::Vertex& a = Vertices[face.IndexA];
    const transform::Vertex& b = Vertices[face.IndexB];
    const transform::Vertex& c = Vertices[face.IndexC];
    const int32_t d = (a.ScreenX() - b.ScreenX()) * (c.ScreenY() - b.ScreenY()) -
                      (b.ScreenX() - c.ScreenX()) * (b.ScreenY() - a.ScreenY());
    return static_cast<int16_t>(d);
}

// The cosine between the face's outward normal and the direction from the face to the eye: above
// 0 the face turns towards the viewer.
long double Facing(const app::Face& face) {
    const Point a = Rotated(face.IndexA);
    const Point b = Rotated(face.IndexB);
    const Point c = Rotated(face.IndexC);
    const Point outward = Cross(Minus(c, b), Minus(a, b));
    const Point centre = {(a.X + b.X + c.X) / 3, (a.Y + b.Y + c.Y) / 3, (a.Z + b.Z + c.Z) / 3};
    const Point toEye = Minus({0, 0, -Wide(transform::ViewDistance)}, centre);
    return Dot(outward, toEye) / (Length(outward) * Length(toEye));
}

class ShippedMesh : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::StartRuntime();
        transform::InitAngleTables();
    }

    void SetUp() override {
        app::ErrorNumber = 0;
        app::MeshInput = {};
        std::memset(Vertices, 0, sizeof Vertices);
        std::memset(Faces, 0, sizeof Faces);
        const support::WorkingDirectory inSource(KALIDROME_SOURCE_DIR);
        const support::StopOutcome outcome = support::RunCatchingExit(app::LoadMesh);
        ASSERT_FALSE(outcome.Stopped) << outcome.Stdout;
        app::CloseMesh();
        for (transform::Vertex& v : Vertices) {
            v.Rotate(0, 0, 0);
        }
    }
};

TEST_F(ShippedMesh, IsAGeodesicSphereOfRadius80) {
    for (int n = 0; n < VertexCount; ++n) {
        const Point p = Rotated(n);
        EXPECT_NEAR(static_cast<double>(Length(p)), 80.0, 1e-4) << n;
        for (int m = 0; m < n; ++m) {
            EXPECT_GT(static_cast<double>(Length(Minus(p, Rotated(m)))), 30.0) << n << " " << m;
        }
    }
}

// Every edge is shared by exactly two faces that run along it in opposite directions: the
// surface is closed and all its faces are wound the same way round.
TEST_F(ShippedMesh, IsClosedAndConsistentlyWound) {
    std::map<std::pair<int, int>, int> edges;
    int uses[VertexCount] = {};
    for (const app::Face& face : Faces) {
        const int corners[3] = {face.IndexA, face.IndexB, face.IndexC};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(corners[i], corners[(i + 1) % 3]);
            ++edges[{corners[i], corners[(i + 1) % 3]}];
            ++uses[corners[i]];
        }
    }
    EXPECT_EQ(edges.size(), 240u);
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
    }
    // The twelve corners of the icosahedron meet five faces, the other vertices six.
    for (int n = 0; n < VertexCount; ++n) {
        EXPECT_EQ(uses[n], n < 12 ? 5 : 6) << n;
    }
}

// At every orientation the demo shows, the outward normal decides: a face turned away is never
// drawn and a face turned towards the viewer is, unless it is so nearly edge-on that its corners,
// rounded to whole pixels, leave it a sliver of no area or even tip its winding over. From 230
// the eye sees a cap of the sphere, (1 - 80 / 230) / 2 of its surface: about a third of the
// faces are drawn, the front half of what faces the screen.
TEST_F(ShippedMesh, PropertyTheOutwardNormalDecidesWhichFacesAreDrawn) {
    constexpr long double EdgeOn = 0.05L;
    for (int frame = 0; frame < 360; ++frame) {
        SCOPED_TRACE(frame);
        int drawn = 0;
        for (int f = 0; f < FaceCount; ++f) {
            const int16_t d = FacingValue(Faces[f]);
            const long double facing = Facing(Faces[f]);
            drawn += d > 5 ? 1 : 0;
            if (facing > 3 * EdgeOn) {
                ASSERT_GT(d, 5) << "face " << f << " facing " << facing;
            } else if (facing < -EdgeOn) {
                ASSERT_LT(d, 0) << "face " << f << " facing " << facing;
            }
        }
        EXPECT_GE(drawn, 20);
        EXPECT_LE(drawn, 36);
        for (transform::Vertex& v : Vertices) {
            v.Rotate(1, 0, 1);
        }
    }
}

// The sphere's outline at the eye distance spans rows of about 15 to 185: every vertex projects
// inside it at every orientation, and the mesh reaches close to it.
TEST_F(ShippedMesh, FillsTheRowsFromAbout15To185) {
    int top = 200;
    int bottom = -1;
    for (int frame = 0; frame < 360; ++frame) {
        for (transform::Vertex& v : Vertices) {
            top = std::min<int>(top, v.ScreenY());
            bottom = std::max<int>(bottom, v.ScreenY());
            ASSERT_GE(v.ScreenX(), 160 - 86);
            ASSERT_LE(v.ScreenX(), 160 + 86);
            v.Rotate(1, 0, 1);
        }
    }
    EXPECT_GE(top, 14);
    EXPECT_LE(top, 22);
    EXPECT_LE(bottom, 186);
    EXPECT_GE(bottom, 178);
}

} // namespace

// The frame's extended-precision arithmetic alone, timed where it is emulated (the page's
// WebAssembly under Node): the rotations, the projections and the face shades of the shipped mesh.
// bench/web_arithmetic.sh builds it and runs it; a timed run, not a test.
//
// Usage: web_arithmetic MESH FRAMES ROUNDS. Each round times FRAMES frames of all three stages as
// the driver does them, then each stage alone over the same frames, and prints nanoseconds a frame
// and a digest of every value formed, so that two builds can be seen to compute the same.
#include "app/face_pass.h"
#include "app/number_token.h"
#include "platform/x87/rounding.h"
#include "transform/angle_tables.h"
#include "transform/vertex.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Face {
    int A;
    int B;
    int C;
};

struct Mesh {
    std::vector<transform::Vertex> Vertices;
    std::vector<Face> Faces;
};

// The shipped mesh's layout: 42 lines of an index and three reals, then 80 of three corners and
// three more numbers; anything after the numbers on a line is a comment.
Mesh ReadMesh(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "web_arithmetic: cannot read %s\n", path);
        std::exit(1);
    }
    Mesh mesh;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && w.size() < 6;) {
            w.push_back(word);
        }
        if (mesh.Vertices.size() < 42 && w.size() >= 4) {
            transform::Vertex v{};
            x87::Extended x{0};
            x87::Extended y{0};
            x87::Extended z{0};
            if (!app::ConvertReal(w[1], x) || !app::ConvertReal(w[2], y) ||
                !app::ConvertReal(w[3], z)) {
                std::fprintf(stderr, "web_arithmetic: a vertex line is not numbers: %s\n",
                             line.c_str());
                std::exit(1);
            }
            v.ModelX = static_cast<double>(x);
            v.ModelY = static_cast<double>(y);
            v.ModelZ = static_cast<double>(z);
            mesh.Vertices.push_back(v);
        } else if (w.size() >= 3) {
            mesh.Faces.push_back(
                {std::atoi(w[0].c_str()), std::atoi(w[1].c_str()), std::atoi(w[2].c_str())});
        }
    }
    return mesh;
}

// What the face pass does with the arithmetic, and a digest of it: every vertex projected, each
// face's winding, and the shade of each face that turns towards the viewer.
struct Digest {
    uint64_t Value = 0;
    void Add(int32_t v) {
        Value = (Value ^ static_cast<uint32_t>(v)) * 0x100000001B3;
    }
};

void ProjectAndShade(const Mesh& mesh, Digest& digest) {
    int16_t sx[64];
    int16_t sy[64];
    const size_t n = mesh.Vertices.size();
    for (size_t i = 0; i < n; ++i) {
        sx[i] = mesh.Vertices[i].ScreenX();
        sy[i] = mesh.Vertices[i].ScreenY();
    }
    for (const Face& f : mesh.Faces) {
        const uint32_t first =
            static_cast<uint32_t>(sx[f.A] - sx[f.B]) * static_cast<uint32_t>(sy[f.C] - sy[f.B]);
        const uint32_t second =
            static_cast<uint32_t>(sx[f.B] - sx[f.C]) * static_cast<uint32_t>(sy[f.B] - sy[f.A]);
        if (static_cast<int16_t>(static_cast<int32_t>(first - second)) > 5) {
            digest.Add(app::FaceShade(mesh.Vertices[f.A].RotatedZ, mesh.Vertices[f.B].RotatedZ,
                                      mesh.Vertices[f.C].RotatedZ));
        }
    }
    for (size_t i = 0; i < n; ++i) {
        digest.Add(sx[i] * 65536 + sy[i]);
    }
}

void Rotate(Mesh& mesh) {
    transform::RotateEach(mesh.Vertices, 1, 0, 1);
}

using Clock = std::chrono::steady_clock;

double NanosecondsAFrame(Clock::time_point started, int frames) {
    return std::chrono::duration<double, std::nano>(Clock::now() - started).count() / frames;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: web_arithmetic MESH FRAMES ROUNDS\n");
        return 2;
    }
    transform::InitAngleTables();
    const Mesh start = ReadMesh(argv[1]);
    const int frames = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    // Untimed first: the engine compiles the hot code again, optimised, once it has run a while.
    {
        Mesh mesh = start;
        Digest digest;
        for (int i = 0; i < frames / 4; ++i) {
            ProjectAndShade(mesh, digest);
            Rotate(mesh);
        }
    }
    for (int round = 0; round < rounds; ++round) {
        Mesh mesh = start;
        Digest digest;
        auto t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            ProjectAndShade(mesh, digest);
            Rotate(mesh);
        }
        const double whole = NanosecondsAFrame(t, frames);

        mesh = start;
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            Rotate(mesh);
        }
        const double rotate = NanosecondsAFrame(t, frames);

        // The projections and shades of the same frames' vertices, a turn's worth kept beforehand.
        std::vector<Mesh> turn(360, start);
        for (size_t i = 1; i < turn.size(); ++i) {
            turn[i] = turn[i - 1];
            Rotate(turn[i]);
        }
        Digest again;
        t = Clock::now();
        for (int i = 0; i < frames; ++i) {
            ProjectAndShade(turn[static_cast<size_t>(i) % turn.size()], again);
        }
        const double project = NanosecondsAFrame(t, frames);
        std::printf("whole %.0f ns  rotate %.0f ns  project and shade %.0f ns  digest %016llx\n",
                    whole, rotate, project, static_cast<unsigned long long>(digest.Value));
    }
    return 0;
}

// How long the face pass takes over the shipped mesh, averaged over a whole turn.
#include "app/face_pass.h"

#include "app/mesh.h"
#include "app/mesh_file.h"
#include "platform/pc/runtime_start.h"
#include "raster/display.h"
#include "transform/angle_tables.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

namespace {

using Orientation = std::array<transform::Vertex, app::VertexCount>;

// The mesh as it stands in frames 0..359, loaded once from the source tree's kalidrome.vrx.
const std::vector<Orientation>& OneTurn() {
    static const std::vector<Orientation> turn = [] {
        platform::StartRuntime();
        transform::InitAngleTables();
        std::filesystem::current_path(KALIDROME_SOURCE_DIR);
        app::LoadMesh();
        app::CloseMesh();
        std::vector<Orientation> frames(360);
        for (transform::Vertex& v : app::Vertices) {
            v.Rotate(0, 0, 0);
        }
        for (Orientation& frame : frames) {
            std::copy(std::begin(app::Vertices), std::end(app::Vertices), frame.begin());
            for (transform::Vertex& v : app::Vertices) {
                v.Rotate(1, 0, 1);
            }
        }
        return frames;
    }();
    return turn;
}

void BM_FacePass(benchmark::State& state) {
    const std::vector<Orientation>& turn = OneTurn();
    size_t frame = 0;
    for (auto _ : state) {
        std::copy(turn[frame].begin(), turn[frame].end(), std::begin(app::Vertices));
        raster::ClearBuffer();
        app::FacePass();
        benchmark::ClobberMemory();
        frame = (frame + 1) % turn.size();
    }
}
BENCHMARK(BM_FacePass);

// The clear alone, to take away from the face pass's figure.
void BM_ClearBuffer(benchmark::State& state) {
    for (auto _ : state) {
        raster::ClearBuffer();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearBuffer);

} // namespace

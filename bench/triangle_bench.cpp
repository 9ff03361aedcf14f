// How long FillTriangle takes for a face of the spinning mesh and for one covering much of the
// screen.
#include "raster/display.h"
#include "raster/triangle.h"

#include <benchmark/benchmark.h>

namespace {

// About the size of a front face of the mesh near the middle of the picture.
void BM_FillTriangleTypicalFace(benchmark::State& state) {
    raster::ClearBuffer();
    for (auto _ : state) {
        raster::FillTriangle(150, 80, 182, 92, 161, 118, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleTypicalFace);

void BM_FillTriangleLarge(benchmark::State& state) {
    raster::ClearBuffer();
    for (auto _ : state) {
        raster::FillTriangle(10, 5, 310, 60, 120, 195, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleLarge);

// Corners far outside the screen, as a vertex near the eye's plane projects: the rows and columns
// off the screen must cost next to nothing.
void BM_FillTriangleMostlyOffScreen(benchmark::State& state) {
    raster::ClearBuffer();
    for (auto _ : state) {
        raster::FillTriangle(-30000, -30000, 32000, 100, 150, 32000, 200);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillTriangleMostlyOffScreen);

} // namespace

// How long one soften pass over a whole picture takes.
#include "app/soften.h"

#include "raster/display.h"
#include "raster/triangle.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The filter's cost does not depend on the picture, but a picture like a frame's keeps the
// comparison honest for any form of it that might.
void DrawSomeFaces() {
    raster::ClearBuffer();
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> column(40, 280);
    std::uniform_int_distribution<int32_t> row(20, 180);
    std::uniform_int_distribution<int> colour(100, 240);
    for (int i = 0; i < 40; ++i) {
        raster::FillTriangle(column(random), row(random), column(random), row(random),
                             column(random), row(random), static_cast<int16_t>(colour(random)));
    }
}

void BM_Soften(benchmark::State& state) {
    DrawSomeFaces();
    for (auto _ : state) {
        app::Soften();
        benchmark::DoNotOptimize(raster::BackBuffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(app::SoftenEnd - app::SoftenBegin));
}
BENCHMARK(BM_Soften);

} // namespace

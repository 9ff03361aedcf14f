// Each stage of a frame, its fast form against the reference it must equal, side by side.
#include "bench/stages.h"

#include "app/caption.h"
#include "app/face_pass.h"
#include "app/frame_rate.h"
#include "app/mesh.h"
#include "app/soften.h"
#include "bench/setup.h"
#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/text.h"
#include "raster/triangle.h"
#include "tests/support/shipped_turn.h"
#include "transform/rounding.h"

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

namespace {

// The soften's cost does not depend on the picture; it starts from a frame of the demo all the
// same, and softens it again and again in place.
void SoftenWith(benchmark::State& state, void (*soften)(), raster::CpuPath path) {
    SetUpSystem();
    raster::UseCpuPath(path);
    raster::ClearBuffer();
    app::FacePass();
    for (auto _ : state) {
        soften();
        benchmark::ClobberMemory();
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// A whole turn of the mesh, a frame's orientation per iteration, each pass drawn over the last.
void FacePassWith(benchmark::State& state, void (*pass)()) {
    SetUpSystem();
    const std::vector<support::Orientation>& turn = support::ShippedTurn();
    size_t frame = 0;
    for (auto _ : state) {
        support::UseOrientation(turn[frame]);
        pass();
        benchmark::ClobberMemory();
        frame = frame + 1 == turn.size() ? 0 : frame + 1;
    }
    support::UseOrientation(turn.front());
}

using Filler = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t);

// A face of the spinning mesh near the middle of the picture.
void TypicalFaceWith(benchmark::State& state, Filler fill) {
    for (auto _ : state) {
        fill(150, 80, 182, 92, 161, 118, 200);
        benchmark::ClobberMemory();
    }
}

// Corners far outside the picture, as a vertex near the eye's plane projects.
void MostlyOffScreenWith(benchmark::State& state, Filler fill) {
    for (auto _ : state) {
        fill(-30000, -30000, 32000, 100, 150, 32000, 200);
        benchmark::ClobberMemory();
    }
}

using TextRoutine = void (*)(int16_t, int16_t, raster::ShortString, uint8_t);

// The two texts of a frame: the longest caption there is, and a five-digit rate.
void TextsWith(benchmark::State& state, TextRoutine draw) {
    const raster::ShortString caption = "Visit: demo.example.org_";
    const raster::ShortString rate = "52000 fps";
    for (auto _ : state) {
        draw(app::CaptionX, app::CaptionY, caption, app::CaptionColour);
        draw(app::RateX, app::RateY, rate, app::RateColour);
        benchmark::ClobberMemory();
    }
}

// The conversions of a frame's 84 projections, on values like theirs.
void ConversionsWith(benchmark::State& state, int32_t (*round)(long double)) {
    long double values[84];
    for (int i = 0; i < 84; ++i) {
        values[i] = 40.25L + 3.5L * i;
    }
    for (auto _ : state) {
        int32_t sum = 0;
        for (const long double v : values) {
            sum += round(v);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void PresentAndClear(benchmark::State& state) {
    for (auto _ : state) {
        raster::Present();
        raster::ClearBuffer();
        benchmark::ClobberMemory();
    }
}

void Rotations(benchmark::State& state) {
    SetUpSystem();
    for (auto _ : state) {
        for (transform::Vertex& vertex : app::Vertices) {
            vertex.Rotate(1, 0, 1);
        }
        benchmark::ClobberMemory();
    }
}

} // namespace

void RegisterStages() {
    benchmark::RegisterBenchmark("Soften/reference", SoftenWith, app::SoftenReference,
                                 raster::CpuPath::Baseline);
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        benchmark::RegisterBenchmark(("Soften/" + std::string(raster::CpuPathName(path))).c_str(),
                                     SoftenWith, app::Soften, path);
    }
    benchmark::RegisterBenchmark("Face pass/reference", FacePassWith, app::FacePassReference);
    benchmark::RegisterBenchmark("Face pass/fast", FacePassWith, app::FacePass);
    benchmark::RegisterBenchmark("Triangle, typical face/reference", TypicalFaceWith,
                                 raster::FillTriangleReference);
    benchmark::RegisterBenchmark("Triangle, typical face/fast", TypicalFaceWith,
                                 raster::FillTriangle);
    benchmark::RegisterBenchmark("Triangle, off the screen/reference", MostlyOffScreenWith,
                                 raster::FillTriangleReference);
    benchmark::RegisterBenchmark("Triangle, off the screen/fast", MostlyOffScreenWith,
                                 raster::FillTriangle);
    benchmark::RegisterBenchmark("Texts/reference", TextsWith, raster::OutTextReference);
    benchmark::RegisterBenchmark("Texts/fast", TextsWith, raster::OutText);
    benchmark::RegisterBenchmark("84 conversions/reference", ConversionsWith,
                                 transform::RoundToInt32Reference);
    benchmark::RegisterBenchmark(
        "84 conversions/fast", ConversionsWith,
        static_cast<int32_t (*)(long double)>(transform::RoundToInt32));
    benchmark::RegisterBenchmark("Present and clear/both", PresentAndClear);
    benchmark::RegisterBenchmark("42 rotations/both", Rotations);
}

} // namespace bench

// The video module's pictures: the block filler against its plain form at 1600x1200, and the sharp
// picture at 1440x1080 (inside 1920x1080), on a screen of flat runs as the demo's faces make.
#include "platform/video/video_picture.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Holds what a benchmark needs before its timed loop starts: the screen, the colours looked up
// from a palette, and the output buffers. Planes is handed pointers into this object's own
// vectors, so a copied Picture would still write to the original's buffers.
struct Picture {
    // U and V are halved both ways: at 1600x1200 each has 480,000 bytes, 600 rows of 800.
    Picture(int width, int height)
        : Y(static_cast<size_t>(width * height)), U(static_cast<size_t>(width * height / 4)),
          V(static_cast<size_t>(width * height / 4)), Planes{Y.data(),  width,    U.data(),
                                                             width / 2, V.data(), width / 2,
                                                             width,     height} {
        // The fixed seed gives the fast and the reference filler the same screen and palette to
        // work on.
        std::mt19937 random(1);
        std::uniform_int_distribution<int> run(1, 40);
        std::uniform_int_distribution<int> colour(0, 255);
        for (size_t i = 0; i < Screen.size();) {
            const auto value = static_cast<uint8_t>(colour(random));
            // The last run is cut short where the screen ends.
            for (int n = run(random); n > 0 && i < Screen.size(); --n) {
                Screen[i++] = value;
            }
        }
        platform::DacPalette palette{};
        for (platform::DacEntry& e : palette) {
            // Dividing by 4 brings 0 to 255 down to the DAC's six bits, 255 becoming 63.
            e = {static_cast<uint8_t>(colour(random) / 4), static_cast<uint8_t>(colour(random) / 4),
                 static_cast<uint8_t>(colour(random) / 4)};
        }
        Colours = Table.For(palette);
    }

    std::vector<uint8_t> Screen =
        std::vector<uint8_t>(platform::ScreenWidth * platform::ScreenHeight);
    // Declared before Planes because members are initialised in this order and Planes takes their
    // data pointers.
    std::vector<uint8_t> Y, U, V;
    platform::YuvPlanes Planes;
    platform::LumaChromaPalette Table;
    std::array<platform::LumaChroma, 256> Colours{};
};

void BlocksFast(benchmark::State& state) {
    Picture p(1600, 1200);
    for (auto _ : state) {
        platform::FillBlocks(p.Screen.data(), p.Colours, p.Planes);
        benchmark::DoNotOptimize(p.Y.data());
    }
}

void BlocksReference(benchmark::State& state) {
    Picture p(1600, 1200);
    for (auto _ : state) {
        platform::FillBlocksReference(p.Screen.data(), p.Colours, p.Planes);
        benchmark::DoNotOptimize(p.Y.data());
    }
}

void Sharp(benchmark::State& state) {
    Picture p(1440, 1080);
    // Built outside the loop, so its construction is not timed.
    platform::SharpPicture sharp(1440, 1080);
    for (auto _ : state) {
        sharp.Fill(p.Screen.data(), p.Colours, p.Planes);
        benchmark::DoNotOptimize(p.Y.data());
    }
}

BENCHMARK(BlocksReference)->Name("Blocks 1600x1200/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlocksFast)->Name("Blocks 1600x1200/fast")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sharp)->Name("Sharp 1440x1080")->Unit(benchmark::kMicrosecond);

} // namespace

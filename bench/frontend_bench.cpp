// What watching costs: the demo's frame loop, unpaced, on the window frontend against headless.
//
// Each run is the driver's own loop (RunFrame, then the keyboard poll that lets the frontend show
// video memory when the display is due a refresh), on the real frontend: headless polls standard
// input, the window pumps SDL's events and puts the picture on screen once a refresh. The window
// needs a display (DISPLAY); without one its runs are skipped. Compare the two rates in one run:
//   kalidrome-frontend-bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving
#include "app/driver.h"
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "app/overlay.h"
#include "platform/frontends/headless/headless.h"
#include "platform/frontends/window/window.h"
#include "platform/launch/watch_settings.h"
#include "platform/pc/frontend.h"
#include "platform/pc/frame_pace.h"
#include "platform/pc/pc.h"
#include "platform/pc/runtime_start.h"
#include "raster/display.h"
#include "transform/angle_tables.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

void LoadShippedMesh() {
    static const bool loaded = [] {
        platform::StartRuntime();
        transform::InitAngleTables();
        std::filesystem::current_path(KALIDROME_SOURCE_DIR);
        app::LoadMesh();
        app::CloseMesh();
        return true;
    }();
    benchmark::DoNotOptimize(loaded);
}

// The driver's loop from the switch to mode 13h to the switch back, as RunDemo has it, for as
// many frames as the benchmark asks; the keystroke's answer is ignored.
void RunLoop(benchmark::State& state) {
    platform::LimitFrameRate(0);
    raster::SetMode(raster::GraphicsMode);
    app::SetupPalette();
    for (transform::Vertex& vertex : app::Vertices) {
        vertex.Rotate(0, 0, 0);
    }
    app::StartOverlay();
    for (auto _ : state) {
        app::RunFrame();
        benchmark::DoNotOptimize(platform::BiosKeystrokeWaiting());
    }
    raster::SetMode(raster::TextMode);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FrameLoopHeadless(benchmark::State& state) {
    LoadShippedMesh();
    platform::InstallFrontend(platform::MakeHeadlessFrontend());
    RunLoop(state);
    platform::InstallFrontend(nullptr);
}

void FrameLoopWindow(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        state.SkipWithError("no DISPLAY: run under an X server, such as xvfb-run");
        return;
    }
    LoadShippedMesh();
    platform::WatchSettings settings;
    settings.Where = platform::Video::Window;
    platform::InstallFrontend(platform::MakeWindowFrontend(settings));
    RunLoop(state);
    platform::InstallFrontend(nullptr);
}

BENCHMARK(FrameLoopHeadless)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameLoopWindow)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

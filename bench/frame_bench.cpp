// The whole frame, as the driver runs it, against the whole frame made of the reference stages.
#include "bench/stages.h"

#include "app/caption.h"
#include "app/driver.h"
#include "app/face_pass.h"
#include "app/frame_rate.h"
#include "app/mesh.h"
#include "app/overlay.h"
#include "app/soften.h"
#include "bench/setup.h"
#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/text.h"

#include <benchmark/benchmark.h>

namespace bench {

namespace {

// RunFrame's steps in RunFrame's order, each stage in the form it had before the fast ones: the
// face pass projecting every corner of every face and filling every row, the soften one pixel
// after another, the texts pixel by pixel, the vertices turned one after another. The caption's
// step, the clock, the present and the clear are the driver's own, as they are unchanged. (The
// rounding of the projections is the one the system has now; the conversions are measured on
// their own.)
void StraightforwardFrame() {
    app::FacePassReference();
    for (transform::Vertex& vertex : app::Vertices) {
        vertex.Rotate(1, 0, 1);
    }
    app::SoftenReference();
    app::StepCaption();
    raster::OutTextReference(app::CaptionX, app::CaptionY, app::CaptionTicker.ShownText,
                             app::CaptionColour);
    raster::OutTextReference(app::RateX, app::RateY, app::ReadFrameRate(), app::RateColour);
    raster::Present();
    raster::ClearBuffer();
    app::AdvanceOverlay();
}

void FrameWith(benchmark::State& state, void (*frame)(), raster::CpuPath path) {
    SetUpSystem();
    raster::UseCpuPath(path);
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

} // namespace

void RegisterFrames() {
    Register("Whole frame/reference", FrameWith, StraightforwardFrame, raster::CpuPath::Baseline);
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        Register("Whole frame/" + std::string(raster::CpuPathName(path)), FrameWith, app::RunFrame,
                 path);
    }
}

} // namespace bench

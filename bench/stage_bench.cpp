// Each stage of a frame, its fast form against the reference it must equal, side by side.
#include "bench/stages.h"

#include "app/caption.h"
#include "app/face_pass.h"
#include "app/frame_rate.h"
#include "app/mesh.h"
#include "app/soften.h"
#include "bench/setup.h"
#include "platform/x87/rounding.h"
#include "raster/cpu_path.h"
#include "raster/display.h"
#include "raster/text.h"
#include "raster/triangle.h"
#include "tests/support/shipped_turn.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <random>
#include <string>

namespace bench {

namespace {

using Picture = std::array<uint8_t, raster::BufferSize>;

// The picture the soften starts from, put back before every pass: a softened picture softened
// again would drift towards black, and the fast forms pass over empty parts quickly. Only the
// soften itself is timed.
template <typename Pass>
void TimeSoften(benchmark::State& state, const Picture& picture, Pass pass) {
    for (auto _ : state) {
        raster::BackBuffer = picture;
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        pass();
        benchmark::ClobberMemory();
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

// Frame 0 of the demo, as the face pass leaves it, and the area it drew.
struct DrawnFrame {
    Picture Pixels;
    app::PixelRectangle Area;
};

const DrawnFrame& FirstFrame() {
    static const DrawnFrame frame = [] {
        SetUpSystem();
        raster::ClearBuffer();
        const app::PixelRectangle area = app::FacePass();
        return DrawnFrame{raster::BackBuffer, area};
    }();
    return frame;
}

// A picture of random values, where no part is empty.
const Picture& RandomPicture() {
    static const Picture picture = [] {
        std::mt19937 random(3);
        std::uniform_int_distribution<int> value(0, 255);
        Picture p;
        for (uint8_t& pixel : p) {
            pixel = static_cast<uint8_t>(value(random));
        }
        return p;
    }();
    return picture;
}

enum class SoftenPicture { Frame, Random };

void SoftenWith(benchmark::State& state, void (*soften)(), SoftenPicture which,
                raster::CpuPath path) {
    raster::UseCpuPath(path);
    TimeSoften(state, which == SoftenPicture::Frame ? FirstFrame().Pixels : RandomPicture(),
               soften);
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// The soften as the frame runs it: the whole picture for the reference, the window around the
// drawn faces for the fast forms.
void SoftenInTheFrameWith(benchmark::State& state, bool window, raster::CpuPath path) {
    raster::UseCpuPath(path);
    const DrawnFrame& frame = FirstFrame();
    TimeSoften(state, frame.Pixels, [&] {
        if (window) {
            app::SoftenDrawn(frame.Area);
        } else {
            app::SoftenReference();
        }
    });
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

// A whole turn of the mesh, a frame's orientation per iteration, each pass drawn over the last,
// with the spans stored by path's filler.
void FacePassWith(benchmark::State& state, void (*pass)(), raster::CpuPath path) {
    SetUpSystem();
    raster::UseCpuPath(path);
    const std::vector<support::Orientation>& turn = support::ShippedTurn();
    size_t frame = 0;
    for (auto _ : state) {
        support::UseOrientation(turn[frame]);
        pass();
        benchmark::ClobberMemory();
        frame = frame + 1 == turn.size() ? 0 : frame + 1;
    }
    support::UseOrientation(turn.front());
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

using Filler = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t);

// A face of the spinning mesh near the middle of the picture.
void TypicalFaceWith(benchmark::State& state, Filler fill, raster::CpuPath path) {
    raster::UseCpuPath(path);
    for (auto _ : state) {
        fill(150, 80, 182, 92, 161, 118, 200);
        benchmark::ClobberMemory();
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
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

void PresentAndClearAtOnce(benchmark::State& state, raster::CpuPath path) {
    raster::UseCpuPath(path);
    for (auto _ : state) {
        raster::PresentAndClear();
        benchmark::ClobberMemory();
    }
    raster::UseCpuPath(raster::AvailableCpuPaths().back());
}

void RotationsOneByOne(benchmark::State& state) {
    SetUpSystem();
    for (auto _ : state) {
        for (transform::Vertex& vertex : app::Vertices) {
            vertex.Rotate(1, 0, 1);
        }
        benchmark::ClobberMemory();
    }
}

void RotationsTogether(benchmark::State& state) {
    SetUpSystem();
    for (auto _ : state) {
        transform::RotateEach(app::Vertices, 1, 0, 1);
        benchmark::ClobberMemory();
    }
}

} // namespace

void RegisterStages() {
    const struct {
        const char* Stage;
        SoftenPicture Picture;
    } softenStages[] = {{"Soften, random picture", SoftenPicture::Random},
                        {"Soften, frame picture", SoftenPicture::Frame}};
    for (const auto& stage : softenStages) {
        const std::string name = stage.Stage;
        Register(name + "/reference", SoftenWith, app::SoftenReference, stage.Picture,
                 raster::CpuPath::Baseline)
            ->UseManualTime();
        for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
            Register(name + "/" + std::string(raster::CpuPathName(path)), SoftenWith, app::Soften,
                     stage.Picture, path)
                ->UseManualTime();
        }
    }
    Register("Soften in the frame/reference", SoftenInTheFrameWith, false,
             raster::CpuPath::Baseline)
        ->UseManualTime();
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        Register("Soften in the frame/" + std::string(raster::CpuPathName(path)),
                 SoftenInTheFrameWith, true, path)
            ->UseManualTime();
    }
    Register("Face pass/reference", FacePassWith, app::FacePassReference,
             raster::CpuPath::Baseline);
    // The fast pass also returns the area it drew, which the frame hands to the soften.
    const auto fastPass = [] { app::FacePass(); };
    Register("Triangle, typical face/reference", TypicalFaceWith, raster::FillTriangleReference,
             raster::CpuPath::Baseline);
    // Each path's span stores (the filler's only forms differ by path).
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        const std::string name(raster::CpuPathName(path));
        Register("Face pass/" + name, FacePassWith, +fastPass, path);
        Register("Triangle, typical face/" + name, TypicalFaceWith, raster::FillTriangle, path);
    }
    Register("Triangle, off the screen/reference", MostlyOffScreenWith,
             raster::FillTriangleReference);
    Register("Triangle, off the screen/fast", MostlyOffScreenWith, raster::FillTriangle);
    Register("Texts/reference", TextsWith, raster::OutTextReference);
    Register("Texts/fast", TextsWith, raster::OutText);
    using LongDoubleConversion = int32_t (*)(long double);
    Register("84 conversions/reference", ConversionsWith,
             LongDoubleConversion{x87::RoundToInt32Reference});
    Register("84 conversions/fast", ConversionsWith, LongDoubleConversion{x87::RoundToInt32});
    // The two calls one after the other, as the reference frame makes them.
    Register("Present and clear/reference", PresentAndClear);
    for (const raster::CpuPath path : raster::AvailableCpuPaths()) {
        Register("Present and clear/" + std::string(raster::CpuPathName(path)),
                 PresentAndClearAtOnce, path);
    }
    Register("42 rotations/reference", RotationsOneByOne);
    Register("42 rotations/fast", RotationsTogether);
}

} // namespace bench

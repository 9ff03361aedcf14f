// What each way of drawing in a terminal costs a refresh, and how many bytes it sends, on the
// demo's own frames: the most refreshes a second the frontend could make, and the bytes a second
// the terminal must take for them.
#include "app/driver.h"
#include "bench/setup.h"
#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/kitty_picture.h"
#include "platform/frontends/terminal/sextant_picture.h"
#include "platform/frontends/terminal/sixel_picture.h"
#include "platform/frontends/terminal/terminal_picture.h"
#include "platform/pc/vga.h"
#include "raster/display.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frames 0..139 of the demo, two seconds at 70 a second, taken every fourth frame (the frontend
// refreshes at most 30 times a second, so about every other to every third frame is shown).
struct Frame {
    std::vector<uint8_t> Screen;
    platform::DacPalette Palette;
};

const std::vector<Frame>& Frames() {
    static const std::vector<Frame> frames = [] {
        bench::SetUpSystem();
        // As the demo starts: mode 13h, then its palette.
        raster::SetMode(raster::GraphicsMode);
        app::SetupPalette();
        std::vector<Frame> taken;
        for (int n = 0; n < 140; ++n) {
            app::RunFrame();
            if (n % 4 == 0) {
                const uint8_t* screen = platform::VideoMemory();
                taken.push_back(
                    {std::vector<uint8_t>(screen, screen + 320 * 200), platform::CurrentPalette()});
            }
        }
        return taken;
    }();
    return frames;
}

enum class Way { Halves24, Halves256, Sextants24, Sextants256, Kitty, KittyShm, KittyFile, Sixel };

std::unique_ptr<platform::TerminalDrawing> MakeWay(Way way) {
    switch (way) {
    case Way::Halves24:
        return std::make_unique<platform::TerminalPicture>(platform::ColourDepth::TrueColour);
    case Way::Halves256:
        return std::make_unique<platform::TerminalPicture>(platform::ColourDepth::Xterm256);
    case Way::Sextants24:
        return std::make_unique<platform::SextantPicture>(platform::ColourDepth::TrueColour);
    case Way::Sextants256:
        return std::make_unique<platform::SextantPicture>(platform::ColourDepth::Xterm256);
    case Way::Sixel:
        return std::make_unique<platform::SixelPicture>();
    case Way::KittyShm:
        return std::make_unique<platform::KittyPicture>(platform::PixelShape::Vga,
                                                        platform::KittyMedium::SharedMemory);
    case Way::KittyFile:
        return std::make_unique<platform::KittyPicture>(platform::PixelShape::Vga,
                                                        platform::KittyMedium::TemporaryFile);
    case Way::Kitty:
        break;
    }
    return std::make_unique<platform::KittyPicture>();
}

// One refresh an iteration, the frames in turn; bytes a second and refreshes a second reported.
void Refresh(benchmark::State& state, Way way, platform::TerminalSize size) {
    const std::vector<Frame>& frames = Frames();
    std::unique_ptr<platform::TerminalDrawing> drawing = MakeWay(way);
    drawing->Fit(size);
    size_t next = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const Frame& frame = frames[next];
        next = (next + 1) % frames.size();
        const std::string_view out = drawing->Render(frame.Screen.data(), frame.Palette);
        bytes += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
        // kitty removes each object it has read; here that is done at once, within the time.
        if (way == Way::KittyShm || way == Way::KittyFile) {
            platform::RemoveAllKittyHandovers();
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes/refresh"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void RegisterAll() {
    struct Named {
        const char* Name;
        Way Value;
    };
    const Named ways[] = {{"halves 24-bit", Way::Halves24},
                          {"halves 256", Way::Halves256},
                          {"sextants 24-bit", Way::Sextants24},
                          {"sextants 256", Way::Sextants256}};
    const std::array<platform::TerminalSize, 3> sizes = {
        platform::TerminalSize{80, 24, 0, 0}, {160, 67, 0, 0}, {240, 70, 0, 0}};
    for (const Named& w : ways) {
        for (const platform::TerminalSize& s : sizes) {
            const std::string name = std::string(w.Name) + "/" + std::to_string(s.Columns) + "x" +
                                     std::to_string(s.Rows);
            benchmark::RegisterBenchmark(name.c_str(), Refresh, w.Value, s)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    // kitty's image is the same 320x200 whatever the area; the terminal scales it.
    benchmark::RegisterBenchmark("kitty/1280x960 pixels", Refresh, Way::Kitty,
                                 platform::TerminalSize{160, 60, 1280, 960})
        ->Unit(benchmark::kMicrosecond);
    // The same handed over in shared memory or a temporary file: the name is all that is sent.
    benchmark::RegisterBenchmark("kitty shared memory/1280x960 pixels", Refresh, Way::KittyShm,
                                 platform::TerminalSize{160, 60, 1280, 960})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("kitty temporary file/1280x960 pixels", Refresh, Way::KittyFile,
                                 platform::TerminalSize{160, 60, 1280, 960})
        ->Unit(benchmark::kMicrosecond);
    // The sixel image is as many pixels as its cells: 157x59 cells of 8x16 here.
    benchmark::RegisterBenchmark("sixel/1280x960 pixels", Refresh, Way::Sixel,
                                 platform::TerminalSize{160, 60, 1280, 960})
        ->Unit(benchmark::kMicrosecond);
}

const bool Registered = (RegisterAll(), true);

} // namespace

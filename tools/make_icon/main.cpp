// kalidrome-make-icon: the demo's icon, a square picture of the mesh as one of its frames shows it,
// drawn by the system's own face pass and soften and scaled to the size asked for.
//
// Usage: kalidrome-make-icon MESH_DIR SIZE OUTPUT.png
#include "app/driver.h"
#include "app/face_pass.h"
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "app/soften.h"
#include "platform/formats/picture_size.h"
#include "platform/formats/png_file.h"
#include "platform/pc/runtime_start.h"
#include "platform/pc/vga.h"
#include "raster/display.h"
#include "transform/angle_tables.h"
#include "transform/vertex.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The frame the README's still shows; its mesh fills the picture's height well.
constexpr int IconFrame = 1599;
constexpr int MinSize = 16;
constexpr int MaxSize = 1024;
// Each icon pixel averages this many samples across and down, so the faces' edges come out
// smooth at small sizes rather than as a few pixels picked from the frame.
constexpr int Samples = 8;
// The mesh is given this much room around it, as a share of the square's side.
constexpr double Margin = 0.04;

// The frame's picture without its two texts, which an icon's few pixels could not show: the faces
// of the mesh turned as in IconFrame, softened as the frame softens them.
app::PixelRectangle DrawIconFrame() {
    app::LoadMesh();
    app::CloseMesh();
    app::SetupPalette();
    for (transform::Vertex& vertex : app::Vertices) {
        vertex.Rotate(0, 0, 0);
    }
    for (int frame = 0; frame < IconFrame; ++frame) {
        transform::RotateEach(app::Vertices, 1, 0, 1);
    }
    raster::ClearBuffer();
    const app::PixelRectangle drawn = app::FacePass();
    app::SoftenDrawn(drawn);
    return drawn;
}

// A square of the monitor's picture, in units of the 1600x1200 layout where every VGA pixel is
// VgaBlockWidth units wide and VgaBlockHeight tall, so a square in units is square on the screen.
struct Square {
    double Left;
    double Top;
    double Side;
};

// The square centred on what the faces drew, with the soften's spill of a pixel around it.
Square SquareAround(app::PixelRectangle drawn) {
    const double left = (drawn.Left - 1) * platform::VgaBlockWidth;
    const double right = (drawn.Right + 2) * platform::VgaBlockWidth;
    const double top = (drawn.Top - 1) * platform::VgaBlockHeight;
    const double bottom = (drawn.Bottom + 2) * platform::VgaBlockHeight;
    const double side = std::max(right - left, bottom - top) / (1 - 2 * Margin);
    return {(left + right - side) / 2, (top + bottom - side) / 2, side};
}

// The colour the screen shows at a point in units; outside the screen, black.
void AddColourAt(double x, double y, const platform::DacPalette& palette, int (&sum)[3]) {
    const int column = static_cast<int>(x / platform::VgaBlockWidth);
    const int row = static_cast<int>(y / platform::VgaBlockHeight);
    if (x < 0 || y < 0 || column >= raster::ScreenWidth || row >= raster::ScreenHeight) {
        return;
    }
    const platform::DacEntry& entry =
        palette[raster::BackBuffer[static_cast<size_t>(row * raster::ScreenWidth + column)]];
    sum[0] += platform::ExpandDacValue(entry.Red);
    sum[1] += platform::ExpandDacValue(entry.Green);
    sum[2] += platform::ExpandDacValue(entry.Blue);
}

// The square scaled to size x size RGB pixels, each the mean of its samples.
std::vector<uint8_t> ScaleSquare(const Square& square, int size) {
    const platform::DacPalette& palette = platform::CurrentPalette();
    std::vector<uint8_t> icon(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
    const double step = square.Side / size / Samples;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int sum[3] = {0, 0, 0};
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    AddColourAt(square.Left + ((x * Samples + sx) + 0.5) * step,
                                square.Top + ((y * Samples + sy) + 0.5) * step, palette, sum);
                }
            }
            uint8_t* pixel = &icon[(static_cast<size_t>(y) * static_cast<size_t>(size) +
                                    static_cast<size_t>(x)) *
                                   3];
            for (int c = 0; c < 3; ++c) {
                constexpr int Count = Samples * Samples;
                pixel[c] = static_cast<uint8_t>((sum[c] + Count / 2) / Count);
            }
        }
    }
    return icon;
}

bool ParseSize(std::string_view text, int& size) {
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), size);
    return problem == std::errc{} && end == text.data() + text.size() && size >= MinSize &&
           size <= MaxSize;
}

} // namespace

int main(int argc, char** argv) {
    int size = 0;
    if (argc != 4 || !ParseSize(argv[2], size)) {
        std::fprintf(stderr, "usage: kalidrome-make-icon MESH_DIR SIZE OUTPUT.png (SIZE %d..%d)\n",
                     MinSize, MaxSize);
        return 2;
    }
    // The output is named from where the tool started; the mesh is read where DOS would read it,
    // in the current folder, so the tool moves there.
    const std::string output = std::filesystem::absolute(argv[3]).string();
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "kalidrome-make-icon: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    platform::StartRuntime();
    transform::InitAngleTables();
    const app::PixelRectangle drawn = DrawIconFrame();
    if (drawn.IsEmpty()) {
        std::fprintf(stderr, "kalidrome-make-icon: the mesh draws no face in frame %d\n",
                     IconFrame);
        return 1;
    }
    const std::vector<uint8_t> icon = ScaleSquare(SquareAround(drawn), size);
    std::string error;
    if (!platform::WriteRgbPng(output, icon.data(), size, size, &error)) {
        std::fprintf(stderr, "kalidrome-make-icon: %s: %s\n", output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

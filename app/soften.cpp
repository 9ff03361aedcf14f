// The soften filter: one pass over the back buffer, in place, with no second buffer.
#include "app/soften.h"

#include "app/soften_paths.h"
#include "raster/cpu_path.h"
#include "raster/display.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;

} // namespace

void SoftenRun(uint8_t* pixels, size_t begin, size_t end, uint32_t left) {
    for (size_t k = begin; k < end; ++k) {
        left = (left + pixels[k - Row] + pixels[k + Row] + pixels[k + 1]) >> 2;
        pixels[k] = static_cast<uint8_t>(left);
    }
}

// The blocks may reach past the window on either side, where the filter gives 0 as well, and
// there they store the 0 the pixel already holds.
std::optional<WindowBlocks> BlocksCovering(const PixelRectangle& window, size_t block) {
    const size_t left = static_cast<size_t>(window.Left);
    const size_t right = static_cast<size_t>(window.Right);
    size_t start = left / block * block;
    size_t count = (right + 1 - start + block - 1) / block;
    if (start == 0 || start + count * block > Row) {
        count = (right + 1 - left + block - 1) / block;
        start = std::min(left, Row - count * block);
    }
    if (start == 0) {
        return std::nullopt;
    }
    return WindowBlocks{start, count};
}

void Soften() {
    switch (raster::ActiveCpuPath()) {
#if defined(__x86_64__)
    case raster::CpuPath::Avx512:
        SoftenAvx512();
        return;
    case raster::CpuPath::Avx2:
        SoftenAvx2();
        return;
    case raster::CpuPath::Sse2:
        SoftenSse2();
        return;
#endif
#if defined(__aarch64__)
    case raster::CpuPath::Neon:
        SoftenNeon();
        return;
#endif
    default:
        // The plain path; another processor's paths are never active here.
        break;
    }
#if defined(__wasm_simd128__)
    // The page's SIMD build has that form only, and no choice of path.
    SoftenWasmSimd();
#else
    SoftenBaseline();
#endif
}

namespace {

// Where a picture that was 0 outside the area before the pass can change, or nothing when the
// window would reach the picture's border rows or columns (there the pass wraps from row to row
// and the bound below does not hold).
std::optional<PixelRectangle> WindowAround(PixelRectangle area) {
    // The area lies inside the picture, so the window's edges fit the rectangle's 16 bits.
    const PixelRectangle window{
        static_cast<int16_t>(area.Left - 1), static_cast<int16_t>(area.Top - 1),
        static_cast<int16_t>(area.Right + 5), static_cast<int16_t>(area.Bottom + 5)};
    if (window.Left < 1 || window.Top < 1 || window.Right > raster::ScreenWidth - 2 ||
        window.Bottom > raster::ScreenHeight - 2) {
        return std::nullopt;
    }
    return window;
}

} // namespace

// Method: only the window from one row above the area to five below it, and from one column left
// of it to five right of it, is softened, each of its rows a chain of its own from a left value of
// 0; all else stays 0, as it is.
//
// Why it gives Soften's bytes. Outside the area every pixel is 0 before the pass. (1) Rows above
// the window stay 0: in buffer order each of their pixels sums four zeros. (2) Left of the window
// (columns below Left - 1) a pixel's old neighbours below and to the right lie outside the area,
// and its new ones above and to the left are 0 by induction, so it stays 0; column Left - 1 can
// change, through its right neighbour. (3) Right of the area, and below it, the old neighbours
// below and to the right are 0 (column 319 stays 0, see (4), so no row wraps into the next), and a
// pixel is floor((left + above)/4) of new values. Going right from a column of values <= 255, the
// bound u_i = floor((u_(i-1) + u_i)/4) gives 85, 28, 9, 3, 1, 0: column Right + 6 and every one
// after it stays 0, since a value at most u_i on the left and above gives at most u_i again.
// Going down from a row of values <= 255 the same sequence bounds the rows: row Bottom + 6 and
// every one after it stays 0. (4) So when the window lies inside columns 1..318 and rows 1..198,
// column 319 and column 0 stay 0 and the rows never pass a value on to the next; every pixel
// outside the window keeps its 0, and inside it the chain of each row starts from the 0 its left
// neighbour holds, exactly as in the pass over the whole picture.
void SoftenDrawn(PixelRectangle area) {
    if (area.IsEmpty()) {
        return;
    }
    const std::optional<PixelRectangle> window = WindowAround(area);
    if (!window) {
        Soften();
        return;
    }
    switch (raster::ActiveCpuPath()) {
#if defined(__x86_64__)
    case raster::CpuPath::Avx512:
        SoftenWindowAvx512(*window);
        return;
    case raster::CpuPath::Avx2:
        SoftenWindowAvx2(*window);
        return;
    case raster::CpuPath::Sse2:
        SoftenWindowSse2(*window);
        return;
#endif
#if defined(__aarch64__)
    case raster::CpuPath::Neon:
        SoftenWindowNeon(*window);
        return;
#endif
    default:
        // The plain path; another processor's paths are never active here.
        break;
    }
#if defined(__wasm_simd128__)
    // The page's SIMD build has that form only, and no choice of path.
    SoftenWindowWasmSimd(*window);
#else
    SoftenWindowBaseline(*window);
#endif
}

} // namespace app

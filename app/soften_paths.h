// The code paths of the soften filter, one per processor feature set, chosen by Soften.
#pragma once

#include "app/pixel_rectangle.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace app {

// A vector path's window (see SoftenDrawn) is the rectangle outside which the picture is 0 before
// the pass and stays 0 through it; it lies inside columns 1..318 and rows 1..198.

// Softens offsets begin up to, but not including, end one pixel at a time, left being the new
// value of the pixel before begin: how the plain path does all and the vector paths their ends.
void SoftenRun(uint8_t* pixels, size_t begin, size_t end, uint32_t left);

// Whole blocks of a vector path over one row of a window: Count blocks from column Start.
struct WindowBlocks {
    size_t Start;
    size_t Count;
};

// The blocks of block pixels that cover columns Left..Right of the window and end inside the row,
// on multiples of block where the row allows, so that no load or store straddles two cache lines.
// Nothing when they would have to start in column 0, whose left neighbour is the row above's last
// pixel, not the 0 a row of the window starts from.
std::optional<WindowBlocks> BlocksCovering(const PixelRectangle& window, size_t block);

// Whether a vector path's run of blocks looks for the empty ones to skip.
enum class EmptyBlocks { Skip, Soften };

// For a vector path whose blocks hold the given number of groups of four pixels, one row for each
// set of carries into the groups of a block: 1 in both halves of the lane of every group whose
// carry is set, which is what its left value gains over the q before it.
template <size_t Groups>
using CarryLaneTable = std::array<std::array<uint8_t, 4 * Groups>, size_t{1} << Groups>;

template <size_t Groups> constexpr CarryLaneTable<Groups> MakeCarryLanes() {
    CarryLaneTable<Groups> rows{};
    for (size_t carries = 0; carries < rows.size(); ++carries) {
        for (size_t group = 0; group < Groups; ++group) {
            if ((carries >> group & 1) != 0) {
                rows[carries][4 * group] = 1;
                rows[carries][4 * group + 2] = 1;
            }
        }
    }
    return rows;
}

// The same gains for a path that takes the carries from the compares of q against 255 - r (the
// opening comment of soften_wasm_simd.cpp): one row for each value t of the carries' sum xor
// (K xor G), 1 in both halves of the lane of every group whose bit of t is clear, which is where a
// carry enters it. Bit Groups of t, the carry out, only doubles the rows, so none is masked off.
template <size_t Groups>
using CarryGainTable = std::array<std::array<uint8_t, 4 * Groups>, size_t{2} << Groups>;

template <size_t Groups> constexpr CarryGainTable<Groups> MakeCarryGains() {
    CarryGainTable<Groups> rows{};
    for (size_t t = 0; t < rows.size(); ++t) {
        for (size_t group = 0; group < Groups; ++group) {
            if ((t >> group & 1) == 0) {
                rows[t][4 * group] = 1;
                rows[t][4 * group + 2] = 1;
            }
        }
    }
    return rows;
}

// Plain C++ for every processor: 8 pixels at a time in 64-bit integers (soften_words.cpp).
void SoftenBaseline();
void SoftenWindowBaseline(const PixelRectangle& window);

#if defined(__x86_64__)
// 16 pixels at a time with 128-bit integer vectors; every x86-64 processor has SSE2.
void SoftenSse2();
void SoftenWindowSse2(const PixelRectangle& window);

// 32 pixels at a time with 256-bit integer vectors; only for processors with AVX2.
void SoftenAvx2();
void SoftenWindowAvx2(const PixelRectangle& window);

// 64 pixels at a time with 512-bit integer vectors; only for processors with AVX-512BW.
void SoftenAvx512();
void SoftenWindowAvx512(const PixelRectangle& window);
#endif

#if defined(__wasm_simd128__)
// 16 pixels at a time with WebAssembly's 128-bit SIMD: the page's build for engines that have
// it; the build without it takes the plain path.
void SoftenWasmSimd();
void SoftenWindowWasmSimd(const PixelRectangle& window);
#endif

#if defined(__aarch64__)
// 16 pixels at a time with 128-bit integer vectors; every 64-bit ARM processor has NEON.
void SoftenNeon();
void SoftenWindowNeon(const PixelRectangle& window);
#endif

} // namespace app

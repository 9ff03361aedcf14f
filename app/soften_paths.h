// The code paths of the soften filter, one per processor feature set, chosen by Soften.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace app {

// The rectangle of pixels, Left..Right and Top..Bottom, outside which the picture is 0 before the
// pass and stays 0 through it; it lies inside columns 1..318 and rows 1..198.
struct SoftenWindow {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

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
std::optional<WindowBlocks> BlocksCovering(const SoftenWindow& window, size_t block);

// Plain C++ for every processor: the left neighbour stays in a register instead of being read
// back from the picture.
void SoftenBaseline();
void SoftenWindowBaseline(const SoftenWindow& window);

#if defined(__x86_64__)
// 16 pixels at a time with 128-bit integer vectors; every x86-64 processor has SSE2.
void SoftenSse2();
void SoftenWindowSse2(const SoftenWindow& window);

// 32 pixels at a time with 256-bit integer vectors; only for processors with AVX2.
void SoftenAvx2();
void SoftenWindowAvx2(const SoftenWindow& window);
#endif

} // namespace app

// The code paths of the soften filter, one per processor feature set, chosen by Soften.
#pragma once

namespace app {

// The rectangle of pixels, Left..Right and Top..Bottom, outside which the picture is 0 before the
// pass and stays 0 through it; it lies inside columns 1..318 and rows 1..198.
struct SoftenWindow {
    int Left;
    int Top;
    int Right;
    int Bottom;
};

// Plain C++ for every processor: the left neighbour stays in a register instead of being read
// back from the picture.
void SoftenBaseline();
void SoftenWindowBaseline(const SoftenWindow& window);

#if defined(__x86_64__)
// 32 pixels at a time with 256-bit integer vectors; only for processors with AVX2.
void SoftenAvx2();
void SoftenWindowAvx2(const SoftenWindow& window);
#endif

} // namespace app

// The code paths of the soften filter, one per processor feature set, chosen by Soften.
#pragma once

namespace app {

// Plain C++ for every processor: the left neighbour stays in a register instead of being read
// back from the picture.
void SoftenBaseline();

#if defined(__x86_64__)
// 32 pixels at a time with 256-bit integer vectors; only for processors with AVX2.
void SoftenAvx2();
#endif

} // namespace app

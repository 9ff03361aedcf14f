// The back buffer and the display device, reached only through the stand-in PC's BIOS and ports.
#include "raster/display.h"

#include "platform/pc/pc.h"
#include "raster/cpu_path.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace raster {

alignas(64) std::array<uint8_t, BufferSize> BackBuffer{};

namespace {

// The bounds test of the pixel store: columns 1..318, rows 1..198, compared as unsigned so that a
// negative coordinate is an enormous one.
bool InDrawableArea(int32_t x, int32_t y) {
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    return ux > 0 && ux < 319 && uy > 0 && uy < 199;
}

// y * 320 + x formed from shifts and adds, as the pixel store has no multiplication.
uint32_t PixelOffset(int32_t x, int32_t y) {
    const uint32_t uy = static_cast<uint32_t>(y);
    return (uy << 8) + (uy << 6) + static_cast<uint32_t>(x);
}

} // namespace

void PutPixel(int32_t x, int32_t y, uint8_t c) {
    if (InDrawableArea(x, y)) {
        BackBuffer[PixelOffset(x, y)] = c;
    }
}

uint8_t GetPixel(int32_t x, int32_t y) {
    if (InDrawableArea(x, y)) {
        return BackBuffer[PixelOffset(x, y)];
    }
    return 0;
}

void ClearBuffer() {
    BackBuffer.fill(0);
}

void Present() {
    uint8_t* screen = platform::PhysicalAddress(platform::VideoMemoryAddress);
    std::memcpy(screen, BackBuffer.data(), PresentedRows * ScreenWidth);
}

namespace {

#if defined(__x86_64__)
constexpr size_t PresentedBytes = PresentedRows * ScreenWidth;

// Each 64-byte line of the presented rows is read once, written to video memory and cleared while
// it is still at hand, instead of a copy of them all and then a clear that finds the first lines
// already gone from the nearest cache; the rows that are not presented are cleared after. Both
// sizes are multiples of 64 and the back buffer is aligned to 64.
[[gnu::target("avx2")]] void PresentAndClearAvx2(uint8_t* screen) {
    static_assert(PresentedBytes % 64 == 0 && BufferSize % 64 == 0);
    uint8_t* const back = BackBuffer.data();
    const __m256i zero = _mm256_setzero_si256();
    for (size_t k = 0; k < PresentedBytes; k += 64) {
        auto* const line = reinterpret_cast<__m256i*>(back + k);
        const __m256i first = _mm256_load_si256(line);
        const __m256i second = _mm256_load_si256(line + 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + k), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + k + 32), second);
        _mm256_store_si256(line, zero);
        _mm256_store_si256(line + 1, zero);
    }
    std::memset(back + PresentedBytes, 0, BufferSize - PresentedBytes);
}
#elif defined(__wasm_simd128__)
constexpr size_t PresentedBytes = PresentedRows * ScreenWidth;

// The same pass with WebAssembly's 16-byte vectors: the copy and the clear apart are each a call
// of the C library's byte loops (the copy goes out to JavaScript, as the library copies large
// blocks), which the one pass of vector loads and stores replaces.
void PresentAndClearWasmSimd(uint8_t* screen) {
    static_assert(PresentedBytes % 16 == 0 && BufferSize % 16 == 0);
    uint8_t* const back = BackBuffer.data();
    const v128_t zero = wasm_i64x2_splat(0);
    for (size_t k = 0; k < PresentedBytes; k += 16) {
        wasm_v128_store(screen + k, wasm_v128_load(back + k));
        wasm_v128_store(back + k, zero);
    }
    for (size_t k = PresentedBytes; k < BufferSize; k += 16) {
        wasm_v128_store(back + k, zero);
    }
}
#endif

} // namespace

// With AVX2, one pass of 32-byte loads and stores; 64-byte ones measured slower here, and 16-byte
// ones slower than the copy and the clear apart (about 2.0 against 1.5 us), as the pass is bound
// by the number of its stores.
void PresentAndClear() {
#if defined(__x86_64__)
    if (ActiveCpuPath() == CpuPath::Avx2 || ActiveCpuPath() == CpuPath::Avx512) {
        PresentAndClearAvx2(platform::PhysicalAddress(platform::VideoMemoryAddress));
        return;
    }
#elif defined(__wasm_simd128__)
    PresentAndClearWasmSimd(platform::PhysicalAddress(platform::VideoMemoryAddress));
    return;
#endif
    Present();
    ClearBuffer();
}

void SetMode(uint8_t mode) {
    platform::BiosSetVideoMode(mode);
}

// The DAC takes the index once, then red, green and blue; the values go out as given, and the
// DAC itself keeps their low six bits.
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    platform::OutPort(platform::DacWriteIndexPort, index);
    platform::OutPort(platform::DacDataPort, red);
    platform::OutPort(platform::DacDataPort, green);
    platform::OutPort(platform::DacDataPort, blue);
}

void WaitRetrace() {
    while ((platform::InPort(platform::InputStatusPort) & platform::VerticalRetraceBit) != 0) {
    }
    while ((platform::InPort(platform::InputStatusPort) & platform::VerticalRetraceBit) == 0) {
    }
}

} // namespace raster

// The back buffer and the display device, reached only through the stand-in PC's BIOS and ports.
#include "raster/display.h"

#include "platform/pc/pc.h"

#include <cstring>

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

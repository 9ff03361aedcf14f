// The screen's fingerprint: FNV-1a 64 over video memory and the DAC.
#include "platform/formats/frame_digest.h"

#include "platform/pc/vga.h"

namespace platform {

namespace {

constexpr uint64_t FnvOffsetBasis = 0xcbf29ce484222325;
constexpr uint64_t FnvPrime = 0x100000001b3;
constexpr int ScreenBytes = ScreenWidth * ScreenHeight;

uint64_t MixByte(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * FnvPrime;
}

} // namespace

uint64_t ScreenDigest() {
    uint64_t hash = FnvOffsetBasis;
    const uint8_t* screen = VideoMemory();
    for (int i = 0; i < ScreenBytes; ++i) {
        hash = MixByte(hash, screen[i]);
    }
    for (const DacEntry& entry : CurrentPalette()) {
        hash = MixByte(hash, entry.Red);
        hash = MixByte(hash, entry.Green);
        hash = MixByte(hash, entry.Blue);
    }
    return hash;
}

} // namespace platform

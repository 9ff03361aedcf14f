// A picture's fingerprint: FNV-1a 64 over its pixels and its palette.
#include "platform/formats/frame_digest.h"

namespace platform {

namespace {

constexpr uint64_t FnvOffsetBasis = 0xcbf29ce484222325;
constexpr uint64_t FnvPrime = 0x100000001b3;
constexpr int ScreenBytes = ScreenWidth * ScreenHeight;

// The byte goes in before the multiplication, which is what makes this FNV-1a; the unsigned
// product wraps modulo 2^64.
uint64_t MixByte(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * FnvPrime;
}

} // namespace

uint64_t ScreenDigest(const uint8_t* pixels, const DacPalette& palette) {
    uint64_t hash = FnvOffsetBasis;
    for (int i = 0; i < ScreenBytes; ++i) {
        hash = MixByte(hash, pixels[i]);
    }
    // Indices and palette are hashed as stored, so renumbering the colours changes the digest even
    // if the picture looks the same.
    for (const DacEntry& entry : palette) {
        hash = MixByte(hash, entry.Red);
        hash = MixByte(hash, entry.Green);
        hash = MixByte(hash, entry.Blue);
    }
    return hash;
}

} // namespace platform

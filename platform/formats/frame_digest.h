// A fingerprint of a picture as shown, for comparing whole frames against a recorded list.
#pragma once

#include "platform/pc/screen.h"

#include <cstdint>

namespace platform {

// FNV-1a, 64 bits, over the 64,000 bytes of pixels (a mode 13h screen, row after row) and then the
// palette's 256 entries as red, green and blue: two frames digest alike only if they look alike.
uint64_t ScreenDigest(const uint8_t* pixels, const DacPalette& palette);

} // namespace platform

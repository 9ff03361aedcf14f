// A fingerprint of the screen as shown, for comparing whole frames against a recorded list.
#pragma once

#include <cstdint>

namespace platform {

// FNV-1a, 64 bits, over the 64,000 bytes of mode 13h video memory and then the DAC's 256 entries
// as red, green and blue: two frames digest alike only if they look alike.
uint64_t ScreenDigest();

} // namespace platform

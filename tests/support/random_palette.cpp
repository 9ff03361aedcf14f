// A random six-bit palette for the writers' tests.
#include "tests/support/random_palette.h"

namespace support {

platform::DacPalette RandomPalette(std::mt19937& random) {
    platform::DacPalette palette{};
    for (platform::DacEntry& e : palette) {
        e = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
             static_cast<uint8_t>(random() % 64)};
    }
    return palette;
}

} // namespace support

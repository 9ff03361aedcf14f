// A picture of random bytes for the fillers' tests to draw over.
#include "tests/support/random_picture.h"

namespace support {

std::array<uint8_t, raster::BufferSize> RandomPicture(std::mt19937& random) {
    std::uniform_int_distribution<int> value(0, 255);
    std::array<uint8_t, raster::BufferSize> picture;
    for (uint8_t& pixel : picture) {
        pixel = static_cast<uint8_t>(value(random));
    }
    return picture;
}

} // namespace support

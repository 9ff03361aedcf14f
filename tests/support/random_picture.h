// A picture of random bytes for the fillers' tests to draw over: a byte a filler should have left
// alone, or one it wrote wrong, shows against it.
#pragma once

#include "raster/display.h"

#include <array>
#include <cstdint>
#include <random>

namespace support {

// Every byte drawn uniformly from 0..255, from random in offset order.
std::array<uint8_t, raster::BufferSize> RandomPicture(std::mt19937& random);

} // namespace support

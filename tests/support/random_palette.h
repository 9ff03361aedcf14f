// A random six-bit palette for the writers' tests: nothing about it is regular enough for a writer
// that mixed up entries or components to get it right by chance.
#pragma once

#include "platform/pc/screen.h"

#include <random>

namespace support {

// 256 entries of three random values 0..63 each, drawn from random in entry order.
platform::DacPalette RandomPalette(std::mt19937& random);

} // namespace support

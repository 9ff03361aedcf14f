// Reading the pixel aspect (the pHYs chunk) of a PNG back.
#pragma once

#include <cstdint>
#include <string>

namespace support {

struct PngPixelAspect {
    bool Present = false; // whether the file has a pHYs chunk at all
    uint32_t PerUnitX = 0;
    uint32_t PerUnitY = 0;
    bool InMetres = false; // otherwise the unit is unknown and only the ratio counts
};

// Returns false if the file cannot be read as a PNG.
bool ReadPngPixelAspect(const std::string& path, PngPixelAspect& aspect);

} // namespace support

// Reading a PNG back: an indexed one's size, palette and palette indices, or an RGB one's colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct IndexedPng {
    int Width = 0;
    int Height = 0;
    // The PNG's palette entries as stored, eight bits a component.
    std::vector<std::array<uint8_t, 3>> Palette;
    // Width x Height palette indices, row-major, one byte each whatever the file's bit depth.
    std::vector<uint8_t> Indices;

    uint8_t At(int x, int y) const {
        return Indices[static_cast<size_t>(y) * static_cast<size_t>(Width) +
                       static_cast<size_t>(x)];
    }
};

// Reads the PNG at path. Returns false, with the reason in *error when given, if the file cannot
// be read, is not a PNG, or is not of the indexed colour type.
bool ReadIndexedPng(const std::string& path, IndexedPng& image, std::string* error = nullptr);

struct RgbPng {
    int Width = 0;
    int Height = 0;
    // Width x Height pixels of red, green and blue, row-major.
    std::vector<uint8_t> Pixels;

    std::array<uint8_t, 3> At(int x, int y) const {
        const size_t at =
            (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
        return {Pixels[at], Pixels[at + 1], Pixels[at + 2]};
    }
};

// Reads the PNG at path as ReadIndexedPng does, but only one of the 8-bit RGB colour type.
bool ReadRgbPng(const std::string& path, RgbPng& image, std::string* error = nullptr);

} // namespace support

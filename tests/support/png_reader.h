// Reading an indexed-colour PNG back: its size, its palette and its pixels' palette indices.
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

} // namespace support

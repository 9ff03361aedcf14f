// How a 320x200 screen, whose pixels the VGA monitor shows 1.2 times as tall as wide, is laid out
// in a picture file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

enum class PixelAspect {
    Square, // one file pixel a screen pixel, and nothing said of their shape
    Vga,    // one file pixel a screen pixel, marked 5:6 for the viewers that honour it
    Blocks, // each screen pixel a block of VgaBlockWidth x VgaBlockHeight square file pixels:
            // 1600x1200, which every viewer shows at 4:3
};

constexpr int VgaBlockWidth = 5;
constexpr int VgaBlockHeight = 6;

// The layout a user names by its size: "320x200" (Vga) or "1600x1200" (Blocks).
std::optional<PixelAspect> PictureSizeNamed(std::string_view name);

// The picture's width and height in the file for a screen of width x height.
constexpr int FileWidth(int width, PixelAspect aspect) {
    return aspect == PixelAspect::Blocks ? width * VgaBlockWidth : width;
}
constexpr int FileHeight(int height, PixelAspect aspect) {
    return aspect == PixelAspect::Blocks ? height * VgaBlockHeight : height;
}

// Widens one row of screen pixels into the row of the file, each repeated VgaBlockWidth times.
void WidenRow(const uint8_t* row, int width, uint8_t* widened);

} // namespace platform

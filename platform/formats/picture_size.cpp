// The layouts of a screen in a picture file, named by their sizes.
#include "platform/formats/picture_size.h"

#include <algorithm>

namespace platform {

std::optional<PixelAspect> PictureSizeNamed(std::string_view name) {
    if (name == "320x200") {
        return PixelAspect::Vga;
    }
    if (name == "1600x1200") {
        return PixelAspect::Blocks;
    }
    return std::nullopt;
}

void WidenRow(const uint8_t* row, int width, uint8_t* widened) {
    for (int x = 0; x < width; ++x) {
        std::fill_n(widened + x * VgaBlockWidth, VgaBlockWidth, row[x]);
    }
}

} // namespace platform

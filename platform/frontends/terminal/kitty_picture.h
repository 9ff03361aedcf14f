// The screen as one image of the kitty graphics protocol, replaced in place at each refresh.
#pragma once

#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "platform/pc/vga.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The image's id and its one placement's: a refresh sent with them replaces both, so the terminal
// keeps one image whatever the number of refreshes.
constexpr uint32_t KittyImageId = 1;
constexpr uint32_t KittyPlacementId = 1;

// What deletes the image and frees its data, for every way out (tty_settings.h's farewell).
constexpr std::string_view KittyFarewell = "\x1b_Ga=d,d=I,i=1,p=1,q=2\x1b\\";

class KittyPicture final : public TerminalDrawing {
public:
    explicit KittyPicture(PixelShape shape = PixelShape::Vga);

    // The cells the picture covers: the largest rectangle of the shape that fits, worked out
    // from the size of a cell in pixels when the terminal tells it (else cells twice as tall as
    // wide), for any number of cells: the terminal scales the image to them.
    void Fit(const TerminalSize& size) override;
    const CellRectangle& Placement() const {
        return place_;
    }

    // The exact 320x200 picture, every pixel its DAC colour widened to eight bits, as 24-bit RGB
    // compressed with zlib and sent in base64 chunks of 4096 bytes, placed at the rectangle's
    // top left over its cells, the cursor left where it was; empty when no pixel or colour
    // changed since the last.
    std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) override;

private:
    PixelShape shape_;
    CellRectangle place_;
    bool sent_ = false;
    std::vector<uint8_t> lastScreen_;
    DacPalette lastPalette_{};
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> packed_;
    std::string out_;
};

} // namespace platform

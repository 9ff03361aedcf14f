// The screen as one image of the kitty graphics protocol, replaced in place at each refresh.
#pragma once

#include "platform/frontends/terminal/kitty_medium.h"
#include "platform/frontends/terminal/terminal_drawing.h"
#include "platform/frontends/terminal/terminal_layout.h"
#include "platform/pc/vga.h"

#include <chrono>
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
    explicit KittyPicture(PixelShape shape = PixelShape::Vga,
                          KittyMedium medium = KittyMedium::Direct);

    // The cells the picture covers: the largest rectangle of the shape that fits, worked out
    // from the size of a cell in pixels when the terminal tells it (else cells twice as tall as
    // wide), for any number of cells: the terminal scales the image to them.
    void Fit(const TerminalSize& size) override;
    const CellRectangle& Placement() const {
        return place_;
    }

    // The exact 320x200 picture, every pixel its DAC colour widened to eight bits, as 24-bit RGB,
    // placed at the rectangle's top left over its cells, the cursor left where it was; empty when
    // no pixel or colour changed since the last. Directly, the pixels are compressed with zlib
    // and sent in base64 chunks of 4096 bytes. Through shared memory or a file, they are left
    // in a new object whose name alone is sent, once the terminal has read and removed the last
    // one: until then a refresh sends nothing and is tried again at the next (so a terminal that
    // is behind gets fewer refreshes). An object the terminal has not read within a second is
    // removed and a new one made; one that cannot be made (a full /dev/shm) sends this refresh
    // and all later ones directly.
    std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) override;

    KittyMedium Medium() const {
        return medium_;
    }

private:
    void AppendDirect();
    void AppendHandedOver(const std::string& payload);
    void AppendPlacementKeys();

    PixelShape shape_;
    KittyMedium medium_;
    std::chrono::steady_clock::time_point handedOverAt_;
    CellRectangle place_;
    bool sent_ = false;
    std::vector<uint8_t> lastScreen_;
    DacPalette lastPalette_{};
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> packed_;
    std::string out_;
};

} // namespace platform

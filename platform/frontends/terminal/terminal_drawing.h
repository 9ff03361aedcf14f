// A way of drawing the screen in a terminal: what the terminal frontend asks of each.
#pragma once

#include "platform/pc/vga.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// The ways there are. Halves work with any font; sextants need a font (or a terminal) that draws
// Unicode's Symbols for Legacy Computing.
enum class DrawingKind { Halves, Sextants, Kitty, Sixel };

// A terminal's size in cells, and in pixels where it tells them (0 where it does not).
struct TerminalSize {
    int Columns = 0;
    int Rows = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class TerminalDrawing {
public:
    virtual ~TerminalDrawing() = default;
    // Lays the picture out on a terminal of this size; the next Render draws it all afresh.
    virtual void Fit(const TerminalSize& size) = 0;
    // The bytes that bring the terminal from the screen last rendered to this one, valid until the
    // next Render or Layout; empty when nothing changed.
    virtual std::string_view Render(const uint8_t* videoMemory, const DacPalette& palette) = 0;
};

} // namespace platform

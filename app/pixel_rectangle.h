// A rectangle of the picture's pixels: the part a face pass has drawn into, the window the soften
// passes over.
#pragma once

#include <cstdint>

namespace app {

// Columns Left..Right and rows Top..Bottom, both ends included; Left > Right for none.
struct PixelRectangle {
    int16_t Left;
    int16_t Top;
    int16_t Right;
    int16_t Bottom;

    bool IsEmpty() const {
        return Left > Right;
    }
};

} // namespace app

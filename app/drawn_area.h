// The part of the picture a face pass has drawn into.
#pragma once

#include <cstdint>

namespace app {

// Every pixel the face pass stored lies in columns Left..Right and rows Top..Bottom, inside the
// drawable area; Left > Right when it stored none.
struct DrawnArea {
    int16_t Left;
    int16_t Top;
    int16_t Right;
    int16_t Bottom;

    bool IsEmpty() const {
        return Left > Right;
    }
};

} // namespace app

// Eight bytes of the picture as one 64-bit word: read and written through memcpy, which any
// address allows and which the compiler makes one load or store.
#pragma once

#include <cstdint>
#include <cstring>

namespace raster {

inline uint64_t LoadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void StoreWord(uint8_t* p, uint64_t word) {
    std::memcpy(p, &word, sizeof word);
}

} // namespace raster

// The soften filter 8 pixels at a time in plain 64-bit integers: the path of every processor.
//
// Method. As in the vector paths (soften_avx2.cpp), with x_k = up_k + down_k + right_k <= 765
// known for a whole block at once, the serial chain n_k = floor((n_(k-1) + x_k)/4) is cut into
// groups of 4 pixels. With n the new value left of a group and P_j = x_1 + 4 x_2 + ... + 4^(j-1)
// x_j, the group's new values are n_j = floor((n + P_j)/4^j), j = 1..4 (adding an integer commutes
// with floor, and floor(floor(v)/4) = floor(v/4)); P_4 <= 765 * 85 = 65025, n + P_4 <= 65280, so
// every sum fits 16 bits. The group's last value, which the next group takes as its n, is
// floor((n + P_4)/256): the chain through a group is one addition and one shift, against four of
// each pixel by pixel, and everything else is work on all 8 pixels of a word at once.
//
// Layout. A 64-bit word holds 8 pixels in memory order (little-endian: byte i is pixel i), two
// groups of 4, each group a 32-bit lane of two 16-bit fields. The x of the even pixels of a lane,
// E = (x_1, x_3), and of the odd ones, O = (x_2, x_4), are sums of three masked bytes (<= 765).
// W = E + 4 O = (P_2, x_3 + 4 x_4) (<= 3825); with P_2 also moved to the high field, A = (x_1,
// 16 x_3 + P_2) = (P_1, P_3) and B = (P_2, 16 (x_3 + 4 x_4) + P_2) = (P_2, P_4). No field carries
// into the next: every value stays below 2^16 as shown, and the high fields are shifted up by 4
// only after the low ones are masked away (16 x 3825 < 2^16).
//
// New bytes. With n added to both fields of its group's lane in A and B: byte 0 of the lane is
// (P_1 + n) >> 2, bits 2..9 of the low field of A; byte 1 is (P_2 + n) >> 4, bits 4..11 of the
// low field of B; byte 2 is (P_3 + n) >> 6, bits 6..13 of the high field of A; byte 3 is (P_4 +
// n) >> 8, the top byte of B. Each is moved to its byte by a shift of the whole word and masked:
// the bits a shift brings in from other fields lie outside the mask.
//
// Empty words. In the pass over the whole picture, a word whose pixels and all they read are 0,
// after a chain left at 0, is skipped: its new values are all 0, which it holds, and the chain
// goes on from 0.
#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;
constexpr size_t Block = 8;

// Where the whole words end: the 7 pixels from there to SoftenEnd are done one at a time, as an
// 8th would be the last pixel of row 198, which must not be touched.
constexpr size_t WordsEnd = SoftenBegin + (SoftenEnd - SoftenBegin) / Block * Block;

constexpr uint64_t EvenBytes = 0x00FF'00FF'00FF'00FF;
constexpr uint64_t LowFields = 0x0000'FFFF'0000'FFFF;
constexpr uint64_t HighFields = 0xFFFF'0000'FFFF'0000;

uint64_t LoadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void StoreWord(uint8_t* p, uint64_t word) {
    std::memcpy(p, &word, sizeof word);
}

// A = (P_1, P_3) and B = (P_2, P_4) in each lane of the word of 8 pixels at k.
struct Prefixes {
    uint64_t A;
    uint64_t B;
};

Prefixes WordPrefixes(uint64_t up, uint64_t down, uint64_t right) {
    const uint64_t even = (up & EvenBytes) + (down & EvenBytes) + (right & EvenBytes);
    const uint64_t odd = (up >> 8 & EvenBytes) + (down >> 8 & EvenBytes) + (right >> 8 & EvenBytes);
    const uint64_t w = even + (odd << 2);
    const uint64_t p2High = (w & LowFields) << 16;
    return {(even & LowFields) + ((even & HighFields) << 4) + p2High,
            (w & LowFields) + ((w & HighFields) << 4) + p2High};
}

// The 8 new bytes from the prefixes, with lefts holding each group's n in both fields of its lane.
uint64_t NewBytes(Prefixes prefixes, uint64_t lefts) {
    const uint64_t a = prefixes.A + lefts;
    const uint64_t b = prefixes.B + lefts;
    return (a >> 2 & 0x0000'00FF'0000'00FF) | (b << 4 & 0x0000'FF00'0000'FF00) |
           (a >> 6 & 0x00FF'0000'00FF'0000) | (b & 0xFF00'0000'FF00'0000);
}

// Softens count words from offset k, going on from the new value left of k; returns the new value
// of the last pixel.
uint32_t SoftenWords(uint8_t* pixels, size_t k, size_t count, uint32_t left, EmptyBlocks empty) {
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const uint64_t up = LoadWord(pixels + k - Row);
        const uint64_t down = LoadWord(pixels + k + Row);
        const uint64_t right = LoadWord(pixels + k + 1);
        if (empty == EmptyBlocks::Skip && left == 0 &&
            (up | down | right | LoadWord(pixels + k)) == 0) {
            continue;
        }
        const Prefixes prefixes = WordPrefixes(up, down, right);
        // The chain: each group's last value from the one before, one addition and one shift.
        const uint32_t second = (left + static_cast<uint32_t>(prefixes.B >> 16 & 0xFFFF)) >> 8;
        const uint64_t lefts = (uint64_t{left} | uint64_t{left} << 16) |
                               (uint64_t{second} << 32 | uint64_t{second} << 48);
        left = (second + static_cast<uint32_t>(prefixes.B >> 48)) >> 8;
        StoreWord(pixels + k, NewBytes(prefixes, lefts));
    }
    return left;
}

// The word layout reads byte i of a word as pixel i; a processor that stores its words the other
// way round takes the per-pixel loop.
constexpr bool WordsHoldPixelsInOrder = std::endian::native == std::endian::little;

} // namespace

void SoftenBaseline() {
    uint8_t* const pixels = raster::BackBuffer.data();
    if constexpr (!WordsHoldPixelsInOrder) {
        SoftenRun(pixels, SoftenBegin, SoftenEnd, pixels[SoftenBegin - 1]);
        return;
    }
    const uint32_t last = SoftenWords(pixels, SoftenBegin, (WordsEnd - SoftenBegin) / Block,
                                      pixels[SoftenBegin - 1], EmptyBlocks::Skip);
    SoftenRun(pixels, WordsEnd, SoftenEnd, last);
}

// Each row of the window from a left neighbour of 0, the value the pixel left of it keeps, in
// whole words that end inside the row (where the window allows none, pixel by pixel).
void SoftenWindowBaseline(const PixelRectangle& window) {
    uint8_t* const pixels = raster::BackBuffer.data();
    const std::optional<WindowBlocks> blocks =
        WordsHoldPixelsInOrder ? BlocksCovering(window, Block) : std::nullopt;
    for (int y = window.Top; y <= window.Bottom; ++y) {
        const size_t row = static_cast<size_t>(y) * Row;
        if (blocks) {
            SoftenWords(pixels, row + blocks->Start, blocks->Count, 0, EmptyBlocks::Soften);
        } else {
            SoftenRun(pixels, row + static_cast<size_t>(window.Left),
                      row + static_cast<size_t>(window.Right) + 1, 0);
        }
    }
}

} // namespace app

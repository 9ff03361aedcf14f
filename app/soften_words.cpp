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
// groups of 4, each group a 32-bit lane of two 16-bit fields (low, high). Every value below is
// formed in all four fields at once by plain 64-bit arithmetic, which is exact as long as no field
// leaves its 16 bits: then no carry or borrow crosses from one field into the next, and a shift of
// the whole word moves each field's bits only where a mask takes them away again.
//
// The sums. Per lane, O = (x_2, x_4), the odd pixels' sums: the odd bytes of each neighbour word
// brought to the low byte of their field and masked, added (<= 765). The words above, below and
// to the right are read once more one byte further on, where their odd bytes are the even ones,
// except the word below in a window's row 198: a window's last word there may end at column 319,
// and one byte further on the word below it would reach past the picture, so it is shifted
// instead (the pass over the whole picture ends its words at column 311 of row 198). The even
// pixels' sums are never formed on their own: read as 16-bit fields, a neighbour word v is (v_1 +
// 256 v_2, v_3 + 256 v_4), so v - 252 (v_2, v_4) is (v_1 + 4 v_2, v_3 + 4 v_4), and summed over the
// three neighbours that is W = (x_1 + 4 x_2, x_3 + 4 x_4) = (P_2, x_3 + 4 x_4) <= 3825. Formed as
// up + down + right - 252 O in 64-bit arithmetic, the sum of the three words may carry out of a
// field (and out of the word), but the whole is an identity between integers modulo 2^64, and W,
// whose fields are below 2^12, is its exact result.
//
// W is formed as up + down + right - 256 O + 4 O, the same value modulo 2^64 as the sum less 252
// O, in fewer instructions than the multiple (one shift and one address addition).
//
// The prefixes. With P_2 also moved to the high field (W shifted up by 16, the low field masked
// away), B = 16 W + P_2 in the high field = (16 P_2, 16 (x_3 + 4 x_4) + P_2) = (16 P_2, P_4), and
// A = B - 64 O = (16 x_1, P_2 + 16 x_3) = (16 P_1, P_3): every field stays below 2^16 (16 P_2 <=
// 61200, P_4 <= 65025), and B's fields are never smaller than 64 O's, so nothing borrows. The low
// fields are scaled by 16 so that both of each word's bytes come out at the same shift.
//
// New bytes. With L = (16 n, n) added to each group's lane of A and of B (at most 65280 in every
// field): byte 0 of the lane, (P_1 + n) >> 2, is bits 6..13 of A's low field; byte 2, (P_3 + n)
// >> 6, bits 6..13 of A's high field; byte 1, (P_2 + n) >> 4, bits 8..15 of B's low field; byte
// 3, (P_4 + n) >> 8, bits 8..15 of B's high field. So the 8 new bytes are (A + L) >> 6 in the
// even bytes and B + L in the odd ones: A's fields are below 2^14, so bits 6..13 of a field hold
// its whole quotient, and every other bit the shift moves lies outside the even bytes. A + L is
// never formed: with X = B + L, A + L = X - 64 O without a borrow (above), and as whole 64-bit
// integers (X - 64 O) >> 6 = (X >> 6) - O, since 64 O (fields below 2^16, no carry out of the
// word) is a multiple of 64 and floor((v - 64 k)/64) = floor(v/64) - k. The two halves are merged
// as X ^ ((X ^ Y) & E), Y = (X >> 6) - O and E the mask of the even bytes: Y's bytes where E is
// set, X's elsewhere, with one mask where an and of each and an or need two. The chain gives each
// group's n, at most 255, and L is read from a table of (16 n, n) for every n rather than
// multiplied out on each word.
//
// Empty words. In the pass over the whole picture, a word whose pixels and all they read are 0,
// after a chain left at 0, is skipped: its new values are all 0, which it holds, and the chain
// goes on from 0. In the window around what the faces drew, each row is tested from its two ends
// inwards, and the words at either end that stay 0 are left out (a quarter of the window's words
// over the demo's turn: the corners that the round mesh leaves empty); the words between are
// softened without a test.
#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"
#include "raster/memory_words.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace app {

namespace {

using raster::LoadWord;
using raster::StoreWord;

constexpr size_t Row = raster::ScreenWidth;
constexpr size_t Block = 8;

// Where the whole words end: the 7 pixels from there to SoftenEnd are done one at a time, as an
// 8th would be the last pixel of row 198, which must not be touched.
constexpr size_t WordsEnd = SoftenBegin + (SoftenEnd - SoftenBegin) / Block * Block;

constexpr uint64_t EvenBytes = 0x00FF'00FF'00FF'00FF;
constexpr uint64_t HighFields = 0xFFFF'0000'FFFF'0000;

// B = (16 P_2, P_4) in each lane of the word of 8 pixels at p, and O = (x_2, x_4), the odd
// pixels' sums, from which A = B - 64 O follows.
struct Prefixes {
    uint64_t Odd;
    uint64_t B;
};

// LastRow: the word is in row 198 of a window, where the word below is shifted rather than read
// one byte further on.
template <bool LastRow>
Prefixes WordPrefixes(const uint8_t* p, uint64_t up, uint64_t down, uint64_t right) {
    const uint64_t below = LastRow ? down >> 8 : LoadWord(p + Row + 1);
    const uint64_t odd =
        (LoadWord(p - Row + 1) & EvenBytes) + (below & EvenBytes) + (LoadWord(p + 2) & EvenBytes);
    const uint64_t w = up + down + right - (odd << 8) + (odd << 2);
    const uint64_t b = (w << 4) + (w << 16 & HighFields);
    return {odd, b};
}

// (16 n, n) in the low lane and in the high lane for every left value n.
template <int Shift> constexpr std::array<uint64_t, 256> MakeLefts() {
    std::array<uint64_t, 256> lefts{};
    for (size_t n = 0; n < lefts.size(); ++n) {
        lefts[n] = uint64_t{n} * 0x1'0010 << Shift;
    }
    return lefts;
}

constexpr std::array<uint64_t, 256> FirstLefts = MakeLefts<0>();
constexpr std::array<uint64_t, 256> SecondLefts = MakeLefts<32>();

// The 8 new bytes from the prefixes and the groups' left values.
uint64_t NewBytes(Prefixes prefixes, uint64_t lefts) {
    const uint64_t x = prefixes.B + lefts;
    const uint64_t y = (x >> 6) - prefixes.Odd;
    return x ^ ((x ^ y) & EvenBytes);
}

// Whether the word at p and all it reads are 0.
bool IsQuiet(const uint8_t* p, uint64_t up, uint64_t down, uint64_t right) {
    return (up | down | right | LoadWord(p)) == 0;
}

// Softens count words from p, going on from the new value left of p; returns the new value of
// the last pixel.
// The chain's values are kept as size_t, the width of an address, so that they index the tables
// as they are, with no widening; the low group's last prefix is taken from B's low 32 bits, which
// a 32-bit shift leaves alone.
template <EmptyBlocks Empty, bool LastRow = false>
uint32_t SoftenWords(uint8_t* p, size_t count, uint32_t first) {
    size_t left = first;
    for (uint8_t* const end = p + count * Block; p != end; p += Block) {
        const uint64_t up = LoadWord(p - Row);
        const uint64_t down = LoadWord(p + Row);
        const uint64_t right = LoadWord(p + 1);
        if (Empty == EmptyBlocks::Skip && left == 0 && IsQuiet(p, up, down, right)) {
            continue;
        }
        const Prefixes prefixes = WordPrefixes<LastRow>(p, up, down, right);
        // The chain: each group's last value from the one before, one addition and one shift.
        const size_t second = (left + (static_cast<uint32_t>(prefixes.B) >> 16)) >> 8;
        const uint64_t lefts = FirstLefts[left] + SecondLefts[second];
        left = (second + static_cast<size_t>(prefixes.B >> 48)) >> 8;
        StoreWord(p, NewBytes(prefixes, lefts));
    }
    return static_cast<uint32_t>(left);
}

// Whether the word at p and all it reads are 0, read from the picture.
bool IsQuietAt(const uint8_t* p) {
    return IsQuiet(p, LoadWord(p - Row), LoadWord(p + Row), LoadWord(p + 1));
}

// Softens a row of count words from p whose chain starts from 0, leaving out the words at either
// end that would stay 0. Before the first word that reads anything but 0, every word reads only
// 0s with a chain at 0, so it holds its 0 and the chain stays at 0. After the last such word,
// each word again reads only 0s, but the first of them takes on the chain's value n, at most 255,
// which dies out within it (255, 63, 15, 3, 0): with every x_k = 0 its pixels are floor(n/4),
// floor(n/16), floor(n/64) and then 0 (floor(floor(v)/4) = floor(v/4)), a word written from n
// alone at the cost of a few shifts instead of a whole word's sums; from there the chain is 0
// again.
template <bool LastRow> void SoftenRowWords(uint8_t* p, size_t count) {
    size_t begin = 0;
    while (begin < count && IsQuietAt(p + begin * Block)) {
        ++begin;
    }
    size_t end = count;
    while (end > begin && IsQuietAt(p + (end - 1) * Block)) {
        --end;
    }
    const uint64_t n = SoftenWords<EmptyBlocks::Soften, LastRow>(p + begin * Block, end - begin, 0);
    if (end < count) {
        StoreWord(p + end * Block, (n >> 2) | (n >> 4) << 8 | (n >> 6) << 16);
    }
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
    const uint32_t last = SoftenWords<EmptyBlocks::Skip>(
        pixels + SoftenBegin, (WordsEnd - SoftenBegin) / Block, pixels[SoftenBegin - 1]);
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
            if (y == raster::ScreenHeight - 2) {
                SoftenRowWords<true>(pixels + row + blocks->Start, blocks->Count);
            } else {
                SoftenRowWords<false>(pixels + row + blocks->Start, blocks->Count);
            }
        } else {
            SoftenRun(pixels, row + static_cast<size_t>(window.Left),
                      row + static_cast<size_t>(window.Right) + 1, 0);
        }
    }
}

} // namespace app

// The soften filter 16 pixels at a time, with the 128-bit integer vectors every x86-64 processor
// has (SSE2).
//
// Method. The chain is cut as in the AVX2 form (soften_avx2.cpp, whose opening comment proves it
// exact), in half the width. With x_k = up_k + down_k + right_k and n the new value left of a
// group of 4 pixels, the group's j-th new value is floor((n + P_j)/4^j) for the weighted prefix
// P_j = x_1 + 4 x_2 + ... + 4^(j-1) x_j, every sum below 2^16. With q = P_4 >> 8 and r = P_4 & 255
// the group passes on only q and one carry bit, [n + r >= 256]; for the 4 groups of a block the
// carries are the carries of one integer addition, G + (G | P) + c_in, where group i generates when
// q_(i-1) + r_i >= 256 and propagates when it is 255. The bits come from two compares of q_(i-1)
// against 255 - r_i, without forming the sum, and the addition's result indexes its table with no
// mask, as in the WebAssembly form (soften_wasm_simd.cpp, whose opening comment proves it). With
// every group's left value known, the 16 new values are independent vector work.
//
// Layout, as there: a group is one 32-bit lane, 4 to a register, the x of its even and odd pixels
// in the lane's two 16-bit halves, E = (x_1, x_3) and O = (x_2, x_4). SSE2 has no byte-pair
// multiply, byte shuffle or blend, so where the AVX2 form uses them this one splits a pixel pair
// with a mask and a shift, multiplies the high halves by 16 with a 16-bit multiply by (1, 16), and
// moves whole lanes with byte shifts of the register. None of it changes a value: the prefixes,
// the carries and the divisions are the same numbers. Those SSSE3 instructions made the pass 12 to
// 15% faster on the development machine; SSE2 alone keeps this path on every x86-64 processor,
// with no check of the processor and no code built for another one.
//
// Empty blocks are skipped as there, in the pass over the whole picture only: after a left value
// of 0, a block whose pixels and all they read are 0 already holds its new values, all 0.
#if defined(__x86_64__)

#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <optional>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;
constexpr size_t Block = 16;
constexpr size_t Groups = Block / 4;

// Where the whole blocks end: the 15 pixels from there to SoftenEnd are done one at a time, as a
// 16th would be the last pixel of row 198, which must not be touched.
constexpr size_t BlocksEnd = SoftenBegin + (SoftenEnd - SoftenBegin) / Block * Block;

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

bool IsZero(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// The prefixes of the 4 groups of a block: A = (P_1, P_3) and B = (P_2, P_4) per lane.
struct Prefixes {
    __m128i A;
    __m128i B;
};

// The three neighbours of the 16 pixels of a block, and the pixels themselves, as they stand.
struct Neighbours {
    __m128i Up;
    __m128i Down;
    __m128i Right;
    __m128i Own;
};

Neighbours LoadNeighbours(const uint8_t* pixels, size_t k) {
    return {Load(pixels + k - Row), Load(pixels + k + Row), Load(pixels + k + 1), Load(pixels + k)};
}

// Whether the block, all it reads and the groups before it are 0, so that every new value is 0
// too and the block already holds its result.
bool IsQuiet(const Neighbours& n, __m128i before) {
    return IsZero(_mm_or_si128(_mm_or_si128(_mm_or_si128(n.Up, n.Down), n.Right),
                               _mm_or_si128(n.Own, before)));
}

// The even bytes of a, b and c added in each 16-bit pair, and the odd bytes.
struct PairSums {
    __m128i Even;
    __m128i Odd;
};

PairSums SumPairs(__m128i a, __m128i b, __m128i c) {
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i even =
        _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, evenBytes), _mm_and_si128(b, evenBytes)),
                      _mm_and_si128(c, evenBytes));
    const __m128i odd = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)),
                                      _mm_srli_epi16(c, 8));
    return {even, odd};
}

Prefixes GroupPrefixes(const Neighbours& n) {
    const PairSums x = SumPairs(n.Up, n.Down, n.Right);
    // W = E + 4 O = (P_2, x_3 + 4 x_4); P_2 moved to the high half starts both P_3 and P_4.
    const __m128i w = _mm_add_epi16(x.Even, _mm_slli_epi16(x.Odd, 2));
    const __m128i p2High = _mm_slli_epi32(w, 16);
    const __m128i oneAndSixteen = _mm_set1_epi32(0x00100001);
    const __m128i a = _mm_add_epi16(_mm_mullo_epi16(x.Even, oneAndSixteen), p2High);
    const __m128i b = _mm_add_epi16(_mm_mullo_epi16(w, oneAndSixteen), p2High);
    return {a, b};
}

// Every lane moved up by one group, the top group of before coming in at the bottom: lane i of
// the result holds lane i - 1 of the block, lane 0 lane 3 of before.
__m128i PreviousGroups(__m128i current, __m128i before) {
    return _mm_or_si128(_mm_slli_si128(current, 4), _mm_srli_si128(before, 12));
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane.
__m128i QuotientInBothHalves(__m128i b) {
    const __m128i q = _mm_srli_epi32(b, 24);
    return _mm_or_si128(q, _mm_slli_epi32(q, 16));
}

// Bit i set where the top bit of 32-bit lane i of mask is set.
uint32_t GroupBits(__m128i mask) {
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
}

// The 16 new bytes from the prefixes and each group's left value n, in both halves of its lane:
// the high 16 bits of a product by 2^(16 - s) are a shift right by s.
__m128i NewValues(Prefixes prefixes, __m128i n) {
    const __m128i byFourAndSixtyFour =
        _mm_mulhi_epu16(_mm_add_epi16(prefixes.A, n), _mm_set1_epi32(0x04004000));
    const __m128i bySixteenAnd256 =
        _mm_mulhi_epu16(_mm_add_epi16(prefixes.B, n), _mm_set1_epi32(0x01001000));
    return _mm_or_si128(byFourAndSixtyFour, _mm_slli_epi16(bySixteenAnd256, 8));
}

// For each value of the carries' sum xor (K xor G), what each group's left value gains.
alignas(16) constexpr CarryGainTable<Groups> CarryGains = MakeCarryGains<Groups>();

// Where the chain stands between two blocks: B of the block before, whose lane 3 holds the last
// group's P_4 in its high half, and that group's carry; its new value is q_3 + c_3.
struct Chain {
    __m128i Before;
    uint32_t Carry;
};

uint32_t LastValue(const Chain& chain) {
    const uint32_t lastLane =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(chain.Before, 3)));
    return (lastLane >> 24) + chain.Carry;
}

// A chain whose next pixel has the new value left as its left neighbour: a q with no carry.
Chain ChainAfter(uint8_t left) {
    return {_mm_setr_epi32(0, 0, 0, static_cast<int>(uint32_t{left} << 24)), 0};
}

// Softens count consecutive blocks from offset k, going on from chain.
void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain, EmptyBlocks empty) {
    const __m128i remainders = _mm_set1_epi32(0x00FF0000);
    __m128i before = chain.Before;
    uint32_t carry = chain.Carry;
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        if (empty == EmptyBlocks::Skip && carry == 0 && IsQuiet(neighbours, before)) {
            continue;
        }
        const Prefixes prefixes = GroupPrefixes(neighbours);
        // In the high half of lane i: q of group i - 1, and 255 - r of group i.
        const __m128i leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, before));
        const __m128i complement = _mm_andnot_si128(prefixes.B, remainders);
        const uint32_t generate = GroupBits(_mm_cmpgt_epi16(leftQ, complement));
        const uint32_t kill = GroupBits(_mm_cmpgt_epi16(complement, leftQ));

        // G + (G | P) + c_in, with G | P = 15 - K.
        const uint32_t digits = generate - kill + (carry + (1u << Groups) - 1);
        carry = digits >> Groups;

        const __m128i carried = Load(CarryGains[digits ^ (kill ^ generate)].data());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + k),
                         NewValues(prefixes, _mm_add_epi16(leftQ, carried)));
        before = prefixes.B;
    }
    chain = {before, carry};
}

} // namespace

void SoftenSse2() {
    uint8_t* const pixels = raster::BackBuffer.data();
    Chain chain = ChainAfter(pixels[SoftenBegin - 1]);
    SoftenBlocks(pixels, SoftenBegin, (BlocksEnd - SoftenBegin) / Block, chain, EmptyBlocks::Skip);
    SoftenRun(pixels, BlocksEnd, SoftenEnd, LastValue(chain));
}

// Each row of the window is its own chain, starting from a left neighbour of 0, in whole blocks
// that end inside the row.
void SoftenWindowSse2(const PixelRectangle& window) {
    const std::optional<WindowBlocks> blocks = BlocksCovering(window, Block);
    if (!blocks) {
        SoftenWindowBaseline(window);
        return;
    }
    uint8_t* const pixels = raster::BackBuffer.data();
    for (int y = window.Top; y <= window.Bottom; ++y) {
        Chain chain = ChainAfter(0);
        SoftenBlocks(pixels, static_cast<size_t>(y) * Row + blocks->Start, blocks->Count, chain,
                     EmptyBlocks::Soften);
    }
}

} // namespace app

#endif

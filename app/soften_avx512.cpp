// The soften filter 64 pixels at a time, for processors with AVX-512BW.
//
// Method and proof: those of the AVX2 path (soften_avx2.cpp), on registers twice as wide. A block
// of 64 pixels is 16 groups of 4, one 32-bit lane each; the prefixes are formed from the same
// byte-pair products, the row above's added last, and the quotient q = P_4 >> 8 and remainder
// r = P_4 & 255 of every group and the new values from each group's left value are the same
// numbers lane by lane, so every sum stays below 2^16 as shown there.
//
// The carries of 16 groups. Group i's carry c_i = [q_(i-1) + c_(i-1) + r_i >= 256] is generated
// when q_(i-1) + r_i >= 256 and propagated when it is 255, as with 8 groups; the rule does not
// depend on how many groups a block holds, so one 17-bit addition G + (G | P) + c_in resolves the
// 16, the carry into bit i being (sum xor P) bit i and bit 16 the carry into the next block. The
// 32-bit lane holding q_(i-1) + r_i in its high half and q_(i-1) <= 255 in its low half is at
// least 256 << 16 exactly when the high half is at least 256 (G), and at least 255 << 16 exactly
// when it is at least 255 (G | P); so two compares give G and G | P straight into mask registers,
// P is their exclusive or, and the addition, the exclusive or and the shift that hands bit 16 on
// are mask-register instructions too: the carries never leave the mask registers, and a group's
// left value gains its carry in both halves through an addition under them (where the AVX2 path
// looks up a table; 16 groups would need 65536 rows).
//
// The new values. A + n = (n + P_1, n + P_3) shifted right by (2, 6) bits gives the first and
// third, each at most 255 and so in the low byte of its half. In B + n = (n + P_2, n + P_4) the
// fourth is the high byte of n + P_4, and the second, floor((n + P_2)/16), the high byte of
// n + P_2 shifted left by 4, as n + P_2 <= 255 + 5 * 765 < 4096. A bitwise select of the high
// bytes of the one and the low bytes of the other gives the 4 bytes in memory order.
//
// The row chain. The window's rows form one chain through the row above, as the AVX2 path
// explains, and with 64-pixel blocks the window is at most 4 blocks wide: each row's new values
// stay in registers as the next row's row above, so that no row waits for the row before's
// stores to reach its loads. Softening a block reads its row above only through that value, and
// the registers hold exactly what the row before stored.
//
// The last pixels. A block from BlocksEnd would reach the last pixel of row 198, which must
// not change; the 63 from there are done one at a time, as the AVX2 path does its 31.
//
// Empty blocks are skipped in the pass over the whole picture, as in the AVX2 path.
#if defined(__x86_64__)

#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

// GCC 12's AVX-512 header starts the unmasked forms of some instructions (shifts, alignr,
// extracts) from a deliberately undefined register, which it then warns of as uninitialised
// wherever they are inlined; every lane of their results is defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>
#include <optional>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;
constexpr size_t Block = 64;

constexpr size_t BlocksEnd = SoftenBegin + (SoftenEnd - SoftenBegin) / Block * Block;

#define KALIDROME_AVX512 gnu::target("avx512f,avx512bw")

[[KALIDROME_AVX512]] __m512i Load(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

struct Prefixes {
    __m512i A;
    __m512i B;
};

struct Neighbours {
    __m512i Up;
    __m512i Down;
    __m512i Right;
    __m512i Own;
};

[[KALIDROME_AVX512]] Neighbours LoadNeighbours(const uint8_t* pixels, size_t k) {
    return {Load(pixels + k - Row), Load(pixels + k + Row), Load(pixels + k + 1), Load(pixels + k)};
}

[[KALIDROME_AVX512]] bool IsQuiet(const Neighbours& n) {
    const __m512i any = _mm512_ternarylogic_epi64(n.Up, n.Down, n.Right, 0xFE);
    const __m512i all = _mm512_or_si512(any, n.Own);
    return _mm512_test_epi64_mask(all, all) == 0;
}

// The byte-pair products the prefixes are made of, as in the AVX2 path: M = (x_1 + 4 x_2,
// 16 x_3 + 64 x_4) and N = (x_1, 16 x_3) per lane.
struct Products {
    __m512i M;
    __m512i N;
};

[[KALIDROME_AVX512]] Products Weigh(__m512i pixels) {
    return {_mm512_maddubs_epi16(pixels, _mm512_set1_epi32(0x40100401)),
            _mm512_maddubs_epi16(pixels, _mm512_set1_epi32(0x00100001))};
}

// The products of the pixels below and to the right, which do not wait for the row above.
[[KALIDROME_AVX512]] Products SettledProducts(__m512i downPixels, __m512i rightPixels) {
    const Products down = Weigh(downPixels);
    const Products right = Weigh(rightPixels);
    return {_mm512_add_epi16(down.M, right.M), _mm512_add_epi16(down.N, right.N)};
}

// A = (P_1, P_3) and B = (P_2, P_4) per lane, the row above's products added last.
[[KALIDROME_AVX512]] Prefixes GroupPrefixes(const Products& settled, __m512i up) {
    const Products above = Weigh(up);
    const __m512i m = _mm512_add_epi16(settled.M, above.M);
    const __m512i n = _mm512_add_epi16(settled.N, above.N);
    const __m512i p2High = _mm512_slli_epi32(m, 16);
    return {_mm512_add_epi16(n, p2High), _mm512_add_epi16(m, p2High)};
}

// Lane i of the result holds lane i - 1 of the block, lane 0 lane 15 of before.
[[KALIDROME_AVX512]] __m512i PreviousGroups(__m512i current, __m512i before) {
    return _mm512_alignr_epi32(current, before, 15);
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane: one byte shuffle within each
// 128-bit quarter, as the lanes do not move.
[[KALIDROME_AVX512]] __m512i QuotientInBothHalves(__m512i b) {
    const __m512i topByte = _mm512_broadcast_i32x4(
        _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    return _mm512_shuffle_epi8(b, topByte);
}

// The 64 new bytes from the prefixes and each group's left value n, in both halves of its lane.
[[KALIDROME_AVX512]] __m512i NewValues(Prefixes prefixes, __m512i n) {
    const __m512i low =
        _mm512_srlv_epi16(_mm512_add_epi16(prefixes.A, n), _mm512_set1_epi32(0x00060002));
    const __m512i high =
        _mm512_sllv_epi16(_mm512_add_epi16(prefixes.B, n), _mm512_set1_epi32(0x00000004));
    // Bits of high where the mask has them, of low elsewhere.
    return _mm512_ternarylogic_epi32(_mm512_set1_epi32(static_cast<int32_t>(0xFF00FF00)), high, low,
                                     0xCA);
}

// B of the block before (lane 15's high half holds its last group's P_4) and that group's carry.
struct Chain {
    __m512i Before;
    uint32_t Carry;
};

[[KALIDROME_AVX512]] uint32_t LastValue(const Chain& chain) {
    const __m128i top = _mm512_extracti32x4_epi32(chain.Before, 3);
    return (static_cast<uint32_t>(_mm_extract_epi32(top, 3)) >> 24) + chain.Carry;
}

[[KALIDROME_AVX512]] Chain ChainAfter(uint8_t left) {
    return {_mm512_maskz_set1_epi32(0x8000, static_cast<int32_t>(uint32_t{left} << 24)), 0};
}

// Where the chain stands inside a row: B of the block before and the carry into this block.
struct RowChain {
    __m512i Before;
    __mmask32 Carry;
};

// Softens the block at k, whose row above holds up, going on from chain; returns the block's
// new values, which it has stored.
[[KALIDROME_AVX512]] __m512i SoftenBlock(uint8_t* pixels, size_t k, __m512i up, RowChain& chain) {
    const __m512i remainders = _mm512_set1_epi32(0x00FF0000);
    const __m512i generated = _mm512_set1_epi32(0x01000000);
    const __m512i carryBoth = _mm512_set1_epi32(0x00010001);
    const Products settled = SettledProducts(Load(pixels + k + Row), Load(pixels + k + 1));
    const Prefixes prefixes = GroupPrefixes(settled, up);
    const __m512i leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, chain.Before));
    // High half q_(i-1) + r_i, low half q_(i-1) <= 255: the lane is at least 256 << 16 where
    // group i generates, and at least 255 << 16 where it generates or propagates.
    const __m512i sum = _mm512_add_epi32(leftQ, _mm512_and_si512(prefixes.B, remainders));
    const __mmask32 generate = _mm512_cmpge_epu32_mask(sum, generated);
    const __mmask32 either = _mm512_cmpge_epu32_mask(sum, remainders);
    // G + (G | P) + c_in, and the carry into group i is bit i of that sum xor P, where
    // P = (G | P) xor G: all in mask registers, with no trip through the integer registers.
    const __mmask32 digits = _kadd_mask32(_kadd_mask32(generate, either), chain.Carry);
    const __mmask32 carriesIn = _kxor_mask32(digits, _kxor_mask32(generate, either));
    const __m512i n =
        _mm512_mask_add_epi32(leftQ, static_cast<__mmask16>(carriesIn), leftQ, carryBoth);
    const __m512i values = NewValues(prefixes, n);
    _mm512_storeu_si512(pixels + k, values);
    chain = {prefixes.B, _kshiftri_mask32(digits, 16)};
    return values;
}

[[KALIDROME_AVX512]] void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain,
                                       EmptyBlocks empty) {
    RowChain row{chain.Before, _cvtu32_mask32(chain.Carry)};
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        if (empty == EmptyBlocks::Skip && _cvtmask32_u32(row.Carry) == 0 &&
            _mm512_test_epi64_mask(row.Before, row.Before) == 0 && IsQuiet(neighbours)) {
            continue;
        }
        SoftenBlock(pixels, k, neighbours.Up, row);
    }
    chain = {row.Before, _cvtmask32_u32(row.Carry)};
}

// The rows of a window Count blocks wide, from the row at offset k: each row's new values stay
// in registers as the next row's row above, so that only the first row loads its row above.
template <size_t Count>
[[KALIDROME_AVX512]] void SoftenWindowRows(uint8_t* pixels, size_t k, int rows) {
    __m512i above[Count];
#pragma GCC unroll 8
    for (size_t j = 0; j < Count; ++j) {
        above[j] = Load(pixels + k + j * Block - Row);
    }
    for (int y = 0; y < rows; ++y, k += Row) {
        RowChain row{_mm512_setzero_si512(), _cvtu32_mask32(0)};
#pragma GCC unroll 8
        for (size_t j = 0; j < Count; ++j) {
            above[j] = SoftenBlock(pixels, k + j * Block, above[j], row);
        }
    }
}

} // namespace

[[KALIDROME_AVX512]] void SoftenAvx512() {
    uint8_t* const pixels = raster::BackBuffer.data();
    Chain chain = ChainAfter(pixels[SoftenBegin - 1]);
    SoftenBlocks(pixels, SoftenBegin, (BlocksEnd - SoftenBegin) / Block, chain, EmptyBlocks::Skip);
    SoftenRun(pixels, BlocksEnd, SoftenEnd, LastValue(chain));
}

// Each row of the window is its own chain from a left neighbour of 0, in whole blocks that end
// inside the row; a window too narrow a row for them takes the AVX2 path's 32-pixel blocks.
[[KALIDROME_AVX512]] void SoftenWindowAvx512(const PixelRectangle& window) {
    const std::optional<WindowBlocks> blocks = BlocksCovering(window, Block);
    if (!blocks) {
        SoftenWindowAvx2(window);
        return;
    }
    uint8_t* const pixels = raster::BackBuffer.data();
    const size_t k = static_cast<size_t>(window.Top) * Row + blocks->Start;
    const int rows = window.Bottom - window.Top + 1;
    switch (blocks->Count) {
    case 1:
        SoftenWindowRows<1>(pixels, k, rows);
        return;
    case 2:
        SoftenWindowRows<2>(pixels, k, rows);
        return;
    case 3:
        SoftenWindowRows<3>(pixels, k, rows);
        return;
    default:
        // The blocks start after column 0 and end inside the row: at most 4 of 64 pixels.
        SoftenWindowRows<4>(pixels, k, rows);
        return;
    }
}

#undef KALIDROME_AVX512

} // namespace app

#pragma GCC diagnostic pop

#endif

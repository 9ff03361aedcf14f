// The soften filter 64 pixels at a time, for processors with AVX-512BW.
//
// Method and proof: those of the AVX2 path (soften_avx2.cpp), on registers twice as wide. A block
// of 64 pixels is 16 groups of 4, one 32-bit lane each, the x of a group's even and odd pixels in
// its lane's two 16-bit halves; the prefixes, the quotient q = P_4 >> 8 and remainder r = P_4 &
// 255 of every group, and the new values from each group's left value are formed exactly as there,
// lane by lane, so every sum stays below 2^16 as shown there.
//
// The carries of 16 groups. Group i's carry c_i = [q_(i-1) + c_(i-1) + r_i >= 256] is generated
// when q_(i-1) + r_i >= 256 and propagated when it is 255, as with 8 groups; the rule does not
// depend on how many groups a block holds, so one 17-bit addition G + (G | P) + c_in resolves the
// 16, the carry into bit i being (sum xor P) bit i and bit 16 the carry into the next block. The
// compares give G and P straight into mask registers: the 32-bit lane holding q_(i-1) + r_i in its
// high half and q_(i-1) <= 255 in its low half is at least 2^24 exactly when the high half is at
// least 256, and its high half is 255 exactly when the lane with the low half cleared is 255 << 16.
// A group's left value gains its carry in both halves through a masked addition under the carries,
// where the AVX2 path looks up a table (16 groups would need 65536 rows).
//
// The last pixels. A block from SoftenBlocksEnd would reach the last pixel of row 198, which must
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

// A = (P_1, P_3) and B = (P_2, P_4) per lane, as in the AVX2 path.
[[KALIDROME_AVX512]] Prefixes GroupPrefixes(const Neighbours& n) {
    const __m512i evenBytes = _mm512_set1_epi16(0x00FF);
    const __m512i even = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_and_si512(n.Up, evenBytes), _mm512_and_si512(n.Down, evenBytes)),
        _mm512_and_si512(n.Right, evenBytes));
    const __m512i oneAndFour = _mm512_set1_epi16(0x0401);
    const __m512i w = _mm512_add_epi16(_mm512_add_epi16(_mm512_maddubs_epi16(n.Up, oneAndFour),
                                                        _mm512_maddubs_epi16(n.Down, oneAndFour)),
                                       _mm512_maddubs_epi16(n.Right, oneAndFour));
    const __m512i p2High = _mm512_slli_epi32(w, 16);
    constexpr __mmask32 HighHalves = 0xAAAAAAAA;
    const __m512i a = _mm512_add_epi16(
        _mm512_mask_blend_epi16(HighHalves, even, _mm512_slli_epi16(even, 4)), p2High);
    const __m512i b =
        _mm512_add_epi16(_mm512_mask_blend_epi16(HighHalves, w, _mm512_slli_epi16(w, 4)), p2High);
    return {a, b};
}

// Lane i of the result holds lane i - 1 of the block, lane 0 lane 15 of before.
[[KALIDROME_AVX512]] __m512i PreviousGroups(__m512i current, __m512i before) {
    return _mm512_alignr_epi32(current, before, 15);
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane.
[[KALIDROME_AVX512]] __m512i QuotientInBothHalves(__m512i b) {
    const __m512i q = _mm512_srli_epi32(b, 24);
    return _mm512_or_si512(q, _mm512_slli_epi32(q, 16));
}

[[KALIDROME_AVX512]] __m512i NewValues(Prefixes prefixes, __m512i n) {
    const __m512i byFourAndSixtyFour =
        _mm512_mulhi_epu16(_mm512_add_epi16(prefixes.A, n), _mm512_set1_epi32(0x04004000));
    const __m512i bySixteenAnd256 =
        _mm512_mulhi_epu16(_mm512_add_epi16(prefixes.B, n), _mm512_set1_epi32(0x01001000));
    return _mm512_or_si512(byFourAndSixtyFour, _mm512_slli_epi16(bySixteenAnd256, 8));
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

[[KALIDROME_AVX512]] void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain,
                                       EmptyBlocks empty) {
    const __m512i highHalves = _mm512_set1_epi32(static_cast<int32_t>(0xFFFF0000));
    const __m512i remainders = _mm512_set1_epi32(0x00FF0000);
    const __m512i generated = _mm512_set1_epi32(0x01000000);
    const __m512i carryBoth = _mm512_set1_epi32(0x00010001);
    __m512i before = chain.Before;
    uint32_t carry = chain.Carry;
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        if (empty == EmptyBlocks::Skip && carry == 0 &&
            _mm512_test_epi64_mask(before, before) == 0 && IsQuiet(neighbours)) {
            continue;
        }
        const Prefixes prefixes = GroupPrefixes(neighbours);
        const __m512i leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, before));
        // High half q_(i-1) + r_i, low half q_(i-1).
        const __m512i sum = _mm512_add_epi32(leftQ, _mm512_and_si512(prefixes.B, remainders));
        const uint32_t generate = _mm512_cmpge_epu32_mask(sum, generated);
        const uint32_t propagate =
            _mm512_cmpeq_epi32_mask(_mm512_and_si512(sum, highHalves), remainders);

        const uint32_t digits = generate + (generate | propagate) + carry;
        const auto carriesIn = static_cast<__mmask16>((digits ^ propagate) & 0xFFFF);
        carry = digits >> 16;

        const __m512i n = _mm512_mask_add_epi32(leftQ, carriesIn, leftQ, carryBoth);
        _mm512_storeu_si512(pixels + k, NewValues(prefixes, n));
        before = prefixes.B;
    }
    chain = {before, carry};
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
    for (int y = window.Top; y <= window.Bottom; ++y) {
        Chain chain = ChainAfter(0);
        SoftenBlocks(pixels, static_cast<size_t>(y) * Row + blocks->Start, blocks->Count, chain,
                     EmptyBlocks::Soften);
    }
}

#undef KALIDROME_AVX512

} // namespace app

#pragma GCC diagnostic pop

#endif

// The soften filter 32 pixels at a time, for processors with AVX2.
//
// Method. The filter is one serial chain: with x_k = up_k + down_k + right_k (the new pixel above,
// the old ones below and to the right, x_k <= 765), the new pixel is n_k = floor((n_(k-1) +
// x_k)/4), and column 0 takes the last pixel of the row above as n_(k-1). Each block of 32 pixels
// has all its x at once: the row above is finished, and the pixels below and to the right are not
// touched yet. What remains is the chain through n, which this routine cuts into groups of 4
// pixels.
//
// Why it gives the reference's bytes. For integers A and y, floor((floor(A/4^j) + y)/4) =
// floor((A + 4^j y)/4^(j+1)), since adding an integer commutes with floor and floor(floor(v)/4) =
// floor(v/4). So with n the new value left of a group and the weighted prefix P_j = x_1 + 4 x_2 +
// ... + 4^(j-1) x_j, the group's j-th new value is n_j = floor((n + P_j)/4^j), j = 1..4. Every
// sum stays below 2^16: P_4 <= 765 * 85 = 65025 and n + P_4 <= 65280. With q = P_4 >> 8 and
// r = P_4 & 255, the group's last value is floor((n + 256 q + r)/256) = q + [n + r >= 256], as
// n + r <= 510: a group's output reaches the next group only as q plus one carry bit c.
//
// The carries of 8 consecutive groups form a generate/propagate chain. Group i's left value is
// q_(i-1) + c_(i-1), so its carry c_i = [q_(i-1) + c_(i-1) + r_i >= 256] is 1 whatever c_(i-1)
// when q_(i-1) + r_i >= 256 (generate), is c_(i-1) when the sum is 255 (propagate) and 0 below.
// That is the carry rule of binary addition for the digits g_i and g_i | p_i, so one integer
// addition G + (G | P) + c_in resolves all 8: the carry into bit i, the sum's bit i xor p_i, is
// c_(i-1), and bit 8 of the sum is c_7, which goes on to the next block. With every group's left
// value known, the 32 new values are independent vector work.
//
// The carries' steps. The vector unit compares without forming the sum: with r_i's complement
// 255 - r_i, group i generates when q_(i-1) > 255 - r_i and kills (its sum below 255) when
// 255 - r_i > q_(i-1), both values at most 255, so two signed 16-bit compares give G and the
// kill bits K, and G | P = 255 - K, as the three cases exclude each other. The digits are then
// G - K + (255 + c_in), which lies in 0..511 whatever the 32-bit wrap of G - K, and the carries
// in are (sum xor P) with P = 255 xor K xor G: the sum xor (K xor G), at most 511, has bit i
// clear exactly where a carry enters group i. A table of its 512 values, 8 bytes a row, holds
// 0xFF in byte i where bit i is clear; sign-extended to 32-bit lanes (one instruction with the
// load), it is -1 in both halves of each group that takes a carry, and subtracting it adds the
// carry to q. Nothing is masked or scaled between the addition and the load.
//
// Layout. A group of 4 pixels is one 32-bit lane, 8 groups to a register, and its prefixes are
// formed in the lane's two 16-bit halves, so that they need no moves between lanes: the byte-pair
// multiply-add of the pixels by the weights (1, 4, 16, 64) gives M = (x_1 + 4 x_2, 16 x_3 +
// 64 x_4) per lane, and by (1, 0, 16, 0) gives N = (x_1, 16 x_3). With S = M shifted up by one
// half, (0, P_2), B = M + S = (P_2, P_4) and A = N + S = (P_1, P_3). Each product is a sum of two
// byte products of at most 255 * 80 = 20400, inside the multiply's signed 16-bit range, and the
// sums of the three neighbours' products are the prefixes' own parts, at most 765 * 80 = 61200 in
// a high half before P_2 is added. The new bytes come from A + n = (n + P_1, n + P_3) and
// B + n = (n + P_2, n + P_4): the unsigned high product of A + n by (2^14, 2^10) divides its halves
// by (4, 64), so that the first and third new values, at most 255, lie in the low bytes of the
// halves; the low product of B + n by (16, 1) leaves the second and fourth in the high bytes, as
// 16 (n + P_2) <= 16 (255 + 5 * 765) = 65280 does not wrap and n + P_4 <= 65280 is kept whole, so
// that their high bytes are floor((n + P_2)/16) and floor((n + P_4)/256). One byte blend of the
// two gives the 4 new bytes in memory order.
//
// The row chain. In the window around the drawn faces each row is a chain of its own, but it reads
// as its row above the new values the row before has just made, so the rows form one long chain
// and a row's time along it, not its work, decides the window's time when the window is narrow.
// A row's inputs from below and to the right are settled before the pass, so their products are
// formed first and the row above's added last, and what waits for the row above is its two
// multiply-adds, two additions, the shift and the steps from the prefixes to the stored values;
// the sums are the same in any order, as no 16-bit sum wraps. In a window of at most 6 blocks (the
// demo's is 6) a row's new values also stay in registers as the next row's row above, instead of
// going through memory from the store to the next row's load. Up to 4 blocks the constants stay
// in registers beside them; 5 or 6 blocks of rows leave too few of the 16 registers for that, and
// there the constants are read from memory by the instructions that use them, which keeps the rows
// and the block's own values off the stack. A wider window goes through memory.
//
// Empty blocks. When the block before left a value of 0 (its prefixes all 0 and no carry) and the
// block's pixels and all they read are 0, every x is 0 and so is every new value, which the block
// already holds: it is skipped, and the chain goes on from 0 as before. Only the pass over the
// whole picture looks for such blocks; the window around what the faces drew holds few of them,
// and there the test and its branch cost more than the blocks they would save.
#if defined(__x86_64__)

#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <optional>

namespace app {

namespace {

constexpr size_t Row = raster::ScreenWidth;
constexpr size_t Block = 32;

// Where the whole blocks end: the 31 pixels from there to SoftenEnd are done one at a time, as a
// 32nd would be the last pixel of row 198, which must not be touched.
constexpr size_t BlocksEnd = SoftenBegin + (SoftenEnd - SoftenBegin) / Block * Block;

[[gnu::target("avx2")]] __m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The prefixes of the 8 groups of the block at k: A = (P_1, P_3) and B = (P_2, P_4) per lane.
struct Prefixes {
    __m256i A;
    __m256i B;
};

// The three neighbours of the 32 pixels of a block, and the pixels themselves, as they stand.
struct Neighbours {
    __m256i Up;
    __m256i Down;
    __m256i Right;
    __m256i Own;
};

[[gnu::target("avx2")]] Neighbours LoadNeighbours(const uint8_t* pixels, size_t k) {
    return {Load(pixels + k - Row), Load(pixels + k + Row), Load(pixels + k + 1), Load(pixels + k)};
}

// Whether the block and all it reads are 0, so that with a left value of 0 every new value is 0
// too and the block already holds its result.
[[gnu::target("avx2")]] bool IsQuiet(const Neighbours& n) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(n.Up, n.Down), _mm256_or_si256(n.Right, n.Own));
    return _mm256_testz_si256(any, any) != 0;
}

// The constants a block is softened with. Where the rows of a window stay in registers, a window of
// 5 or 6 blocks needs those registers for its rows, and there the constants are read from memory
// as the instructions' operands instead (see WindowConstants).
struct BlockConstants {
    __m256i Weights;          // (1, 4, 16, 64) in each lane's four bytes: M
    __m256i EvenWeights;      // (1, 0, 16, 0): N
    __m256i TopByte;          // the shuffle that puts q, B's top byte, in both halves of a lane
    __m256i Remainders;       // r, the low byte of B's high half
    __m256i FourAndSixtyFour; // the multipliers that divide (A + n) by (4, 64)
    __m256i SixteenAndOne;    // and that put (B + n)'s quotients by (16, 256) in its high bytes
};

// Each 64-bit element is one pattern repeated across the register, in memory order (the low byte
// first).
alignas(32) constexpr BlockConstants StoredConstants{
    .Weights = {0x4010040140100401, 0x4010040140100401, 0x4010040140100401, 0x4010040140100401},
    .EvenWeights = {0x0010000100100001, 0x0010000100100001, 0x0010000100100001, 0x0010000100100001},
    // Bytes 3, 7, 11, 15 of each 128-bit half (the top byte of each lane) to bytes 0 and 2 of the
    // lane, 0 elsewhere.
    .TopByte = {static_cast<long long>(0xFF07FF07FF03FF03),
                static_cast<long long>(0xFF0FFF0FFF0BFF0B),
                static_cast<long long>(0xFF07FF07FF03FF03),
                static_cast<long long>(0xFF0FFF0FFF0BFF0B)},
    .Remainders = {0x00FF000000FF0000, 0x00FF000000FF0000, 0x00FF000000FF0000, 0x00FF000000FF0000},
    .FourAndSixtyFour = {0x0400400004004000, 0x0400400004004000, 0x0400400004004000,
                         0x0400400004004000},
    .SixteenAndOne = {0x0001001000010010, 0x0001001000010010, 0x0001001000010010,
                      0x0001001000010010}};

// The byte-pair products of a block's pixels that the prefixes are made of: by (1, 4, 16, 64)
// in M and by (1, 0, 16, 0) in N.
struct Products {
    __m256i M;
    __m256i N;
};

[[gnu::target("avx2")]] Products Weigh(__m256i pixels, const BlockConstants& k) {
    return {_mm256_maddubs_epi16(pixels, k.Weights), _mm256_maddubs_epi16(pixels, k.EvenWeights)};
}

// The products of the pixels below and to the right, which do not wait for the row above.
[[gnu::target("avx2")]] Products SettledProducts(__m256i downPixels, __m256i rightPixels,
                                                 const BlockConstants& k) {
    const Products down = Weigh(downPixels, k);
    const Products right = Weigh(rightPixels, k);
    return {_mm256_add_epi16(down.M, right.M), _mm256_add_epi16(down.N, right.N)};
}

// The prefixes, with the products of the row above added last.
[[gnu::target("avx2")]] Prefixes GroupPrefixes(const Products& settled, __m256i up,
                                               const BlockConstants& k) {
    const Products above = Weigh(up, k);
    const __m256i m = _mm256_add_epi16(settled.M, above.M);
    const __m256i n = _mm256_add_epi16(settled.N, above.N);
    const __m256i p2High = _mm256_slli_epi32(m, 16);
    return {_mm256_add_epi16(n, p2High), _mm256_add_epi16(m, p2High)};
}

// Every lane moved up by one group, the top group of before coming in at the bottom: lane i of
// the result holds lane i - 1 of the block, lane 0 lane 7 of before.
[[gnu::target("avx2")]] __m256i PreviousGroups(__m256i current, __m256i before) {
    const __m256i straddle = _mm256_permute2x128_si256(before, current, 0x21);
    return _mm256_alignr_epi8(current, straddle, 12);
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane.
[[gnu::target("avx2")]] __m256i QuotientInBothHalves(__m256i b, const BlockConstants& k) {
    return _mm256_shuffle_epi8(b, k.TopByte);
}

// Bit i set where the top bit of 32-bit lane i of mask is set.
[[gnu::target("avx2")]] uint32_t GroupBits(__m256i mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// The 32 new bytes from the prefixes and each group's left value n, in both halves of its lane:
// the first and third of each group in the low bytes of the one product, the second and fourth
// in the high bytes of the other. The blend's mask is a constant the compiler sees rather than a
// field of the constants above: read through the window's opaque address, the compiler would
// form it from a compare in every block instead of loading it.
[[gnu::target("avx2")]] __m256i NewValues(Prefixes prefixes, __m256i n, const BlockConstants& k) {
    const __m256i firstAndThird =
        _mm256_mulhi_epu16(_mm256_add_epi16(prefixes.A, n), k.FourAndSixtyFour);
    const __m256i secondAndFourth =
        _mm256_mullo_epi16(_mm256_add_epi16(prefixes.B, n), k.SixteenAndOne);
    return _mm256_blendv_epi8(firstAndThird, secondAndFourth,
                              _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
}

// For each value t of the carries' sum xor (K xor G), 8 bytes: 0xFF in byte i where bit i of t is
// clear, which is where a carry enters group i.
struct CarryMaskTable {
    std::array<std::array<uint8_t, 8>, 512> Rows;
};

constexpr CarryMaskTable MakeCarryMasks() {
    CarryMaskTable table{};
    for (size_t t = 0; t < table.Rows.size(); ++t) {
        for (size_t group = 0; group < 8; ++group) {
            table.Rows[t][group] = (t >> group & 1) == 0 ? 0xFF : 0;
        }
    }
    return table;
}

alignas(64) constexpr CarryMaskTable CarryMasks = MakeCarryMasks();

// -1 in both halves of each group whose row of the table holds 0xFF.
[[gnu::target("avx2")]] __m256i CarryMask(uint32_t t) {
    return _mm256_cvtepi8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(CarryMasks.Rows[t].data())));
}

// Where the chain stands between two blocks: B of the block before, whose lane 7 holds the last
// group's P_4 in its high half, and that group's carry; its new value is q_7 + c_7.
struct Chain {
    __m256i Before;
    uint32_t Carry;
};

[[gnu::target("avx2")]] uint32_t LastValue(const Chain& chain) {
    return (static_cast<uint32_t>(_mm256_extract_epi32(chain.Before, 7)) >> 24) + chain.Carry;
}

// A chain whose next pixel has the new value left as its left neighbour: a q with no carry.
[[gnu::target("avx2")]] Chain ChainAfter(uint8_t left) {
    return {_mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, left << 24), 0};
}

// Softens the block at k, whose row above holds up and whose pixels below and to the right give
// the products settled, going on from chain; returns the block's new values, which it has stored.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
SoftenBlock(uint8_t* pixels, size_t k, __m256i up, const Products& settled, Chain& chain,
            const BlockConstants& constants) {
    const Prefixes prefixes = GroupPrefixes(settled, up, constants);
    // In the high half of lane i: q of group i - 1, and 255 - r of group i.
    const __m256i leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, chain.Before), constants);
    const __m256i complement = _mm256_andnot_si256(prefixes.B, constants.Remainders);
    const uint32_t generate = GroupBits(_mm256_cmpgt_epi16(leftQ, complement));
    const uint32_t kill = GroupBits(_mm256_cmpgt_epi16(complement, leftQ));

    // G + (G | P) + c_in, with G | P = 255 - K.
    const uint32_t digits = generate - kill + (chain.Carry + 255);
    const __m256i carried = CarryMask(digits ^ (kill ^ generate));
    const __m256i values = NewValues(prefixes, _mm256_sub_epi16(leftQ, carried), constants);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + k), values);
    chain = {prefixes.B, digits >> 8};
    return values;
}

// Softens count consecutive blocks from offset k, going on from chain.
[[gnu::target("avx2")]] void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain,
                                          EmptyBlocks empty) {
    const BlockConstants& constants = StoredConstants;
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        // A quiet block after a quiet chain is skipped: the picture's empty parts cost little.
        if (empty == EmptyBlocks::Skip && chain.Carry == 0 &&
            _mm256_testz_si256(chain.Before, chain.Before) != 0 && IsQuiet(neighbours)) {
            continue;
        }
        SoftenBlock(pixels, k, neighbours.Up,
                    SettledProducts(neighbours.Down, neighbours.Right, constants), chain,
                    constants);
    }
}

// The constants of a window of 5 or 6 blocks, read from memory: their address goes through an
// empty assembly statement once a row, so that the compiler cannot keep the values in registers,
// which the rows need, and folds each load into the instruction that uses it.
[[gnu::target("avx2")]] const BlockConstants& WindowConstants() {
    const BlockConstants* at = &StoredConstants;
    asm("" : "+r"(at));
    return *at;
}

// The rows of a window Count blocks wide, from the row at offset k: each row's new values stay
// in registers as the next row's row above, so that only the first row loads its row above.
// Softening a block reads its row above only through up, and the registers hold exactly what the
// row before stored there. A window of up to 4 blocks keeps the constants in registers too; one
// of 5 or 6 reads them from memory, and has the registers for its rows.
template <size_t Count>
[[gnu::target("avx2")]] void SoftenWindowRows(uint8_t* pixels, size_t k, int rows) {
    static_assert(Count >= 1 && Count <= 6);
    __m256i above[Count];
#pragma GCC unroll 16
    for (size_t j = 0; j < Count; ++j) {
        above[j] = Load(pixels + k + j * Block - Row);
    }
    for (int y = 0; y < rows; ++y, k += Row) {
        const BlockConstants& constants = Count > 4 ? WindowConstants() : StoredConstants;
        Chain row = ChainAfter(0);
#pragma GCC unroll 16
        for (size_t j = 0; j < Count; ++j) {
            const size_t at = k + j * Block;
            const Products settled =
                SettledProducts(Load(pixels + at + Row), Load(pixels + at + 1), constants);
            above[j] = SoftenBlock(pixels, at, above[j], settled, row, constants);
        }
    }
}

} // namespace

[[gnu::target("avx2")]] void SoftenAvx2() {
    uint8_t* const pixels = raster::BackBuffer.data();
    Chain chain = ChainAfter(pixels[SoftenBegin - 1]);
    SoftenBlocks(pixels, SoftenBegin, (BlocksEnd - SoftenBegin) / Block, chain, EmptyBlocks::Skip);

    // The tail, one pixel at a time from the last group's value.
    SoftenRun(pixels, BlocksEnd, SoftenEnd, LastValue(chain));
}

// Each row of the window is its own chain, starting from a left neighbour of 0, in whole blocks
// that end inside the row.
[[gnu::target("avx2")]] void SoftenWindowAvx2(const PixelRectangle& window) {
    const std::optional<WindowBlocks> blocks = BlocksCovering(window, Block);
    if (!blocks) {
        SoftenWindowBaseline(window);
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
    case 4:
        SoftenWindowRows<4>(pixels, k, rows);
        return;
    case 5:
        SoftenWindowRows<5>(pixels, k, rows);
        return;
    case 6:
        SoftenWindowRows<6>(pixels, k, rows);
        return;
    default:
        break;
    }
    for (int y = window.Top; y <= window.Bottom; ++y) {
        Chain chain = ChainAfter(0);
        SoftenBlocks(pixels, static_cast<size_t>(y) * Row + blocks->Start, blocks->Count, chain,
                     EmptyBlocks::Soften);
    }
}

} // namespace app

#endif

// The soften filter 16 pixels at a time, with the 128-bit integer vectors every 64-bit ARM
// processor has (NEON, its Advanced SIMD).
//
// Method. The chain is cut as in the AVX2 form (soften_avx2.cpp, whose opening comment proves it
// exact), 16 pixels a block as in the SSE2 form (soften_sse2.cpp). With x_k = up_k + down_k +
// right_k and n the new value left of a group of 4 pixels, the group's j-th new value is
// floor((n + P_j)/4^j) for the weighted prefix P_j = x_1 + 4 x_2 + ... + 4^(j-1) x_j, every sum
// below 2^16. With q = P_4 >> 8 and r = P_4 & 255 the group passes on only q and one carry bit,
// [n + r >= 256]; for the 4 groups of a block the carries are the carries of one integer addition,
// G + (G | P) + c_in, where group i generates when q_(i-1) + r_i >= 256 and propagates when it is
// 255. With every group's left value known, the 16 new values are independent vector work.
//
// Layout, as there: a group is one 32-bit lane, 4 to a register, the x of its even and odd pixels
// in the lane's two 16-bit halves, E = (x_1, x_3) and O = (x_2, x_4). NEON's own instructions
// stand in for the ones SSE2 lacks or does differently, none of them changing a value: a shift of
// each 16-bit half by its own count divides by 4^j where SSE2 takes the high half of a product, a
// lane extract moves whole groups where SSE2 shifts the register by bytes, and the comparisons'
// top bits are gathered by a shift and one sum across the lanes, as NEON has no movemask. The
// prefixes, the carries and the divisions are the same numbers.
//
// Empty blocks are skipped as there, in the pass over the whole picture only: after a left value
// of 0, a block whose pixels and all they read are 0 already holds its new values, all 0.
#if defined(__aarch64__)

#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

#include <arm_neon.h>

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

uint8x16_t Load(const uint8_t* p) {
    return vld1q_u8(p);
}

bool IsZero(uint8x16_t v) {
    return vmaxvq_u8(v) == 0;
}

// The same 32-bit lane, both halves given: the low half's value, then the high half's.
uint16x8_t Halves(uint16_t low, uint16_t high) {
    return vreinterpretq_u16_u32(vdupq_n_u32(uint32_t{high} << 16 | low));
}

// The prefixes of the 4 groups of a block: A = (P_1, P_3) and B = (P_2, P_4) per lane.
struct Prefixes {
    uint16x8_t A;
    uint16x8_t B;
};

// The three neighbours of the 16 pixels of a block, and the pixels themselves, as they stand.
struct Neighbours {
    uint8x16_t Up;
    uint8x16_t Down;
    uint8x16_t Right;
    uint8x16_t Own;
};

Neighbours LoadNeighbours(const uint8_t* pixels, size_t k) {
    return {Load(pixels + k - Row), Load(pixels + k + Row), Load(pixels + k + 1), Load(pixels + k)};
}

// Whether the block, all it reads and the groups before it are 0, so that every new value is 0
// too and the block already holds its result.
bool IsQuiet(const Neighbours& n, uint16x8_t before) {
    return IsZero(vorrq_u8(vorrq_u8(vorrq_u8(n.Up, n.Down), n.Right),
                           vorrq_u8(n.Own, vreinterpretq_u8_u16(before))));
}

// The even bytes of a, b and c added in each 16-bit pair, and the odd bytes.
struct PairSums {
    uint16x8_t Even;
    uint16x8_t Odd;
};

PairSums SumPairs(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
    const uint16x8_t a16 = vreinterpretq_u16_u8(a);
    const uint16x8_t b16 = vreinterpretq_u16_u8(b);
    const uint16x8_t c16 = vreinterpretq_u16_u8(c);
    const uint16x8_t evenBytes = vdupq_n_u16(0x00FF);
    const uint16x8_t even = vaddq_u16(
        vaddq_u16(vandq_u16(a16, evenBytes), vandq_u16(b16, evenBytes)), vandq_u16(c16, evenBytes));
    const uint16x8_t odd =
        vaddq_u16(vaddq_u16(vshrq_n_u16(a16, 8), vshrq_n_u16(b16, 8)), vshrq_n_u16(c16, 8));
    return {even, odd};
}

Prefixes GroupPrefixes(const Neighbours& n) {
    const PairSums x = SumPairs(n.Up, n.Down, n.Right);
    // W = E + 4 O = (P_2, x_3 + 4 x_4); P_2 moved to the high half starts both P_3 and P_4.
    const uint16x8_t w = vaddq_u16(x.Even, vshlq_n_u16(x.Odd, 2));
    const uint16x8_t p2High = vreinterpretq_u16_u32(vshlq_n_u32(vreinterpretq_u32_u16(w), 16));
    const uint16x8_t oneAndSixteen = Halves(1, 16);
    const uint16x8_t a = vaddq_u16(vmulq_u16(x.Even, oneAndSixteen), p2High);
    const uint16x8_t b = vaddq_u16(vmulq_u16(w, oneAndSixteen), p2High);
    return {a, b};
}

// Every lane moved up by one group, the top group of before coming in at the bottom: lane i of
// the result holds lane i - 1 of the block, lane 0 lane 3 of before.
uint16x8_t PreviousGroups(uint16x8_t current, uint16x8_t before) {
    return vreinterpretq_u16_u32(
        vextq_u32(vreinterpretq_u32_u16(before), vreinterpretq_u32_u16(current), 3));
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane.
uint16x8_t QuotientInBothHalves(uint16x8_t b) {
    const uint32x4_t q = vshrq_n_u32(vreinterpretq_u32_u16(b), 24);
    return vreinterpretq_u16_u32(vorrq_u32(q, vshlq_n_u32(q, 16)));
}

// Bit i set where the top bit of 32-bit lane i of mask is set.
uint32_t GroupBits(uint16x8_t mask) {
    const uint32x4_t tops = vshrq_n_u32(vreinterpretq_u32_u16(mask), 31);
    const uint32x4_t weights = {1, 2, 4, 8};
    return vaddvq_u32(vmulq_u32(tops, weights));
}

// The 16 new bytes from the prefixes and each group's left value n, in both halves of its lane:
// (A + n) divided by (4, 64) gives the first and third values, (B + n) divided by (16, 256) the
// second and fourth, each half shifted right by its own count (a negative count shifts right).
uint8x16_t NewValues(Prefixes prefixes, uint16x8_t n) {
    const int16x8_t byFourAndSixtyFour = {-2, -6, -2, -6, -2, -6, -2, -6};
    const int16x8_t bySixteenAnd256 = {-4, -8, -4, -8, -4, -8, -4, -8};
    const uint16x8_t firstAndThird = vshlq_u16(vaddq_u16(prefixes.A, n), byFourAndSixtyFour);
    const uint16x8_t secondAndFourth = vshlq_u16(vaddq_u16(prefixes.B, n), bySixteenAnd256);
    return vreinterpretq_u8_u16(vorrq_u16(firstAndThird, vshlq_n_u16(secondAndFourth, 8)));
}

// For each set of carries into the groups of a block, what each group's left value gains.
alignas(16) constexpr CarryLaneTable<Groups> CarryLanes = MakeCarryLanes<Groups>();

// Where the chain stands between two blocks: B of the block before, whose lane 3 holds the last
// group's P_4 in its high half, and that group's carry; its new value is q_3 + c_3.
struct Chain {
    uint16x8_t Before;
    uint32_t Carry;
};

uint32_t LastValue(const Chain& chain) {
    const uint32_t lastLane = vgetq_lane_u32(vreinterpretq_u32_u16(chain.Before), 3);
    return (lastLane >> 24) + chain.Carry;
}

// A chain whose next pixel has the new value left as its left neighbour: a q with no carry.
Chain ChainAfter(uint8_t left) {
    const uint32x4_t before = {0, 0, 0, uint32_t{left} << 24};
    return {vreinterpretq_u16_u32(before), 0};
}

// Softens count consecutive blocks from offset k, going on from chain.
void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain, EmptyBlocks empty) {
    const uint16x8_t remainders = Halves(0, 0x00FF);
    const uint16x8_t full = vdupq_n_u16(255);
    uint16x8_t before = chain.Before;
    uint32_t carry = chain.Carry;
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        if (empty == EmptyBlocks::Skip && carry == 0 && IsQuiet(neighbours, before)) {
            continue;
        }
        const Prefixes prefixes = GroupPrefixes(neighbours);
        // In the high half of lane i: q of group i - 1 plus r of group i.
        const uint16x8_t leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, before));
        const uint16x8_t sum = vaddq_u16(leftQ, vandq_u16(prefixes.B, remainders));
        const uint32_t generate = GroupBits(vcgtq_u16(sum, full));
        const uint32_t propagate = GroupBits(vceqq_u16(sum, full));

        const uint32_t digits = generate + (generate | propagate) + carry;
        const uint32_t carriesIn = (digits ^ propagate) & ((1u << Groups) - 1);
        carry = digits >> Groups;

        const uint16x8_t carried = vreinterpretq_u16_u8(vld1q_u8(CarryLanes[carriesIn].data()));
        vst1q_u8(pixels + k, NewValues(prefixes, vaddq_u16(leftQ, carried)));
        before = prefixes.B;
    }
    chain = {before, carry};
}

} // namespace

void SoftenNeon() {
    uint8_t* const pixels = raster::BackBuffer.data();
    Chain chain = ChainAfter(pixels[SoftenBegin - 1]);
    SoftenBlocks(pixels, SoftenBegin, (BlocksEnd - SoftenBegin) / Block, chain, EmptyBlocks::Skip);
    SoftenRun(pixels, BlocksEnd, SoftenEnd, LastValue(chain));
}

// Each row of the window is its own chain, starting from a left neighbour of 0, in whole blocks
// that end inside the row.
void SoftenWindowNeon(const PixelRectangle& window) {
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

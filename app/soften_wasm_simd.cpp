// The soften filter 16 pixels at a time, with WebAssembly's 128-bit SIMD (-msimd128), which
// Chromium, Firefox and Safari run.
//
// Method. The SSE2 form's, line for line (soften_sse2.cpp, and soften_avx2.cpp, whose opening
// comment proves the cut of the chain exact): a group of 4 pixels is one 32-bit lane, its even and
// odd pixels' x in the lane's two 16-bit halves, the weighted prefixes A = (P_1, P_3) and
// B = (P_2, P_4), one integer addition for the carries of the block's 4 groups, a table for what
// each group's left value gains from them. WebAssembly has no 16-bit multiply-high, which the SSE2
// form uses to divide the two halves of a lane by different powers of 2; here a 16-bit multiply
// by powers of 2 moves each quotient into the high byte of its half (see NewValues). The same
// numbers, so the same bytes.
//
// The carries as the AVX2 form takes them, without forming q + r: with the complement 255 - r_i
// in the high half of lane i (r_i's bits cleared from 255) and q_(i-1) in both halves, group i
// generates when q_(i-1) > 255 - r_i and kills (q_(i-1) + r_i < 255) when 255 - r_i > q_(i-1),
// both values at most 255, so two signed 16-bit compares give the generate bits G and the kill
// bits K, and the three cases exclude each other, so G | P = 15 - K over the 4 groups. The
// digits G + (G | P) + c_in are then G - K + (15 + c_in): G - K lies in -15..15, so the sum lies
// in 0..31 (bit 4 the carry out) and is never negative. The carry into group i is bit i of the
// sum xor P, with P = 15 xor K xor G; the sum xor (K xor G) differs from that only by the 15, so
// its bit i is clear exactly where a carry enters group i, and bit 4, which the xor leaves alone,
// needs no mask: a table of all its 32 values gives each group's gain, with nothing between the
// addition and the load but the xor.
//
// Empty blocks are skipped as there, in the pass over the whole picture only.
#if defined(__wasm_simd128__)

#include "app/soften.h"
#include "app/soften_paths.h"
#include "raster/display.h"

#include <wasm_simd128.h>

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

v128_t Load(const uint8_t* p) {
    return wasm_v128_load(p);
}

// The prefixes of the 4 groups of a block: A = (P_1, P_3) and B = (P_2, P_4) per lane.
struct Prefixes {
    v128_t A;
    v128_t B;
};

// The three neighbours of the 16 pixels of a block, and the pixels themselves, as they stand.
struct Neighbours {
    v128_t Up;
    v128_t Down;
    v128_t Right;
    v128_t Own;
};

Neighbours LoadNeighbours(const uint8_t* pixels, size_t k) {
    return {Load(pixels + k - Row), Load(pixels + k + Row), Load(pixels + k + 1), Load(pixels + k)};
}

// Whether the block, all it reads and the groups before it are 0, so that every new value is 0
// too and the block already holds its result.
bool IsQuiet(const Neighbours& n, v128_t before) {
    return !wasm_v128_any_true(wasm_v128_or(wasm_v128_or(wasm_v128_or(n.Up, n.Down), n.Right),
                                            wasm_v128_or(n.Own, before)));
}

// The loop's constants. The engines build a vector constant afresh wherever the code uses it,
// three instructions each in every block, and the compiler turns a 16-bit multiply by a constant
// of powers of 2 into a shift of each lane in turn, a dozen scalar instructions, since
// WebAssembly has no shift by a different amount in each lane; read from memory it cannot see
// into (once a run of blocks), each constant is one register and each multiply one instruction.
struct LoopConstants {
    v128_t EvenBytes;
    v128_t OneAndSixteen;
    v128_t SixtyFourAndFour;
    v128_t SixteenAndOne;
    v128_t HighBytes;
    v128_t Remainders;
};

volatile LoopConstants Constants = {
    wasm_i16x8_const(0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF),
    wasm_i16x8_const(1, 16, 1, 16, 1, 16, 1, 16),
    wasm_i16x8_const(64, 4, 64, 4, 64, 4, 64, 4),
    wasm_i16x8_const(16, 1, 16, 1, 16, 1, 16, 1),
    wasm_u16x8_const(0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00),
    wasm_i32x4_const(0x00FF0000, 0x00FF0000, 0x00FF0000, 0x00FF0000),
};

LoopConstants ReadConstants() {
    return {Constants.EvenBytes,     Constants.OneAndSixteen, Constants.SixtyFourAndFour,
            Constants.SixteenAndOne, Constants.HighBytes,     Constants.Remainders};
}

// The even bytes of a, b and c added in each 16-bit pair, and the odd bytes.
struct PairSums {
    v128_t Even;
    v128_t Odd;
};

PairSums SumPairs(v128_t a, v128_t b, v128_t c, const LoopConstants& k) {
    const v128_t even =
        wasm_i16x8_add(wasm_i16x8_add(wasm_v128_and(a, k.EvenBytes), wasm_v128_and(b, k.EvenBytes)),
                       wasm_v128_and(c, k.EvenBytes));
    const v128_t odd = wasm_i16x8_add(wasm_i16x8_add(wasm_u16x8_shr(a, 8), wasm_u16x8_shr(b, 8)),
                                      wasm_u16x8_shr(c, 8));
    return {even, odd};
}

Prefixes GroupPrefixes(const Neighbours& n, const LoopConstants& k) {
    const PairSums x = SumPairs(n.Up, n.Down, n.Right, k);
    // W = E + 4 O = (P_2, x_3 + 4 x_4); P_2 moved to the high half starts both P_3 and P_4.
    const v128_t w = wasm_i16x8_add(x.Even, wasm_i16x8_shl(x.Odd, 2));
    const v128_t p2High = wasm_i32x4_shl(w, 16);
    const v128_t a = wasm_i16x8_add(wasm_i16x8_mul(x.Even, k.OneAndSixteen), p2High);
    const v128_t b = wasm_i16x8_add(wasm_i16x8_mul(w, k.OneAndSixteen), p2High);
    return {a, b};
}

// Every lane moved up by one group, the top group of before coming in at the bottom: lane i of
// the result holds lane i - 1 of the block, lane 0 lane 3 of before.
v128_t PreviousGroups(v128_t current, v128_t before) {
    return wasm_i32x4_shuffle(before, current, 3, 4, 5, 6);
}

// q = P_4 >> 8, the top byte of B, in both halves of its lane.
v128_t QuotientInBothHalves(v128_t b) {
    const v128_t q = wasm_u32x4_shr(b, 24);
    return wasm_v128_or(q, wasm_i32x4_shl(q, 16));
}

// Bit i set where the top bit of 32-bit lane i of mask is set.
uint32_t GroupBits(v128_t mask) {
    return wasm_i32x4_bitmask(mask);
}

// The 16 new bytes from the prefixes and each group's left value n, in both halves of its lane:
// (P_1 + n) / 4 and (P_3 + n) / 64 from A, (P_2 + n) / 16 and (P_4 + n) / 256 from B. Each is a
// new pixel, below 256, so multiplying the halves of A by 64 and 4 and those of B by 16 and 1
// puts each quotient in the high byte of its half, with nothing lost above it (the sums are below
// 2^10, 2^12, 2^14 and 2^16): A's high bytes moved down and B's kept give the four bytes in order.
v128_t NewValues(Prefixes prefixes, v128_t n, const LoopConstants& k) {
    const v128_t fromA = wasm_i16x8_mul(wasm_i16x8_add(prefixes.A, n), k.SixtyFourAndFour);
    const v128_t fromB = wasm_i16x8_mul(wasm_i16x8_add(prefixes.B, n), k.SixteenAndOne);
    return wasm_v128_or(wasm_u16x8_shr(fromA, 8), wasm_v128_and(fromB, k.HighBytes));
}

// For each value of the carries' sum xor (K xor G), what each group's left value gains.
alignas(16) constexpr CarryGainTable<Groups> CarryGains = MakeCarryGains<Groups>();

// Where the chain stands between two blocks: B of the block before, whose lane 3 holds the last
// group's P_4 in its high half, and that group's carry; its new value is q_3 + c_3.
struct Chain {
    v128_t Before;
    uint32_t Carry;
};

uint32_t LastValue(const Chain& chain) {
    const auto lastLane = static_cast<uint32_t>(wasm_i32x4_extract_lane(chain.Before, 3));
    return (lastLane >> 24) + chain.Carry;
}

// A chain whose next pixel has the new value left as its left neighbour: a q with no carry.
Chain ChainAfter(uint8_t left) {
    return {wasm_i32x4_make(0, 0, 0, static_cast<int32_t>(uint32_t{left} << 24)), 0};
}

// Softens count consecutive blocks from offset k, going on from chain.
void SoftenBlocks(uint8_t* pixels, size_t k, size_t count, Chain& chain, EmptyBlocks empty) {
    const LoopConstants constants = ReadConstants();
    v128_t before = chain.Before;
    uint32_t carry = chain.Carry;
    for (const size_t end = k + count * Block; k < end; k += Block) {
        const Neighbours neighbours = LoadNeighbours(pixels, k);
        if (empty == EmptyBlocks::Skip && carry == 0 && IsQuiet(neighbours, before)) {
            continue;
        }
        const Prefixes prefixes = GroupPrefixes(neighbours, constants);
        // In the high half of lane i: q of group i - 1, and 255 - r of group i.
        const v128_t leftQ = QuotientInBothHalves(PreviousGroups(prefixes.B, before));
        const v128_t complement = wasm_v128_andnot(constants.Remainders, prefixes.B);
        const uint32_t generate = GroupBits(wasm_i16x8_gt(leftQ, complement));
        const uint32_t kill = GroupBits(wasm_i16x8_gt(complement, leftQ));

        // G + (G | P) + c_in, with G | P = 15 - K.
        const uint32_t digits = generate - kill + (carry + (1u << Groups) - 1);
        carry = digits >> Groups;

        const v128_t carried = Load(CarryGains[digits ^ (kill ^ generate)].data());
        wasm_v128_store(pixels + k, NewValues(prefixes, wasm_i16x8_add(leftQ, carried), constants));
        before = prefixes.B;
    }
    chain = {before, carry};
}

} // namespace

void SoftenWasmSimd() {
    uint8_t* const pixels = raster::BackBuffer.data();
    Chain chain = ChainAfter(pixels[SoftenBegin - 1]);
    SoftenBlocks(pixels, SoftenBegin, (BlocksEnd - SoftenBegin) / Block, chain, EmptyBlocks::Skip);
    SoftenRun(pixels, BlocksEnd, SoftenEnd, LastValue(chain));
}

// Each row of the window is its own chain, starting from a left neighbour of 0, in whole blocks
// that end inside the row.
void SoftenWindowWasmSimd(const PixelRectangle& window) {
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

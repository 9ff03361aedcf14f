// The screen as a video encoder takes it: 4:2:0 planes of BT.709 limited-range colours with every
// VGA pixel a block of whole pixels, or the exact DAC colours as 32-bit words.
#pragma once

#include "platform/pc/screen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// One colour as a 4:2:0 player decodes it: BT.709 coefficients in the limited range.
struct LumaChroma {
    uint8_t Y;
    uint8_t U;
    uint8_t V;
};

// The DAC entry in those terms, in fixed-point arithmetic of 2^16 with each chroma row summing to
// zero, so a grey is exactly 128.
LumaChroma ToLumaChroma(const DacEntry& entry);

// Three planes of one 4:2:0 picture, Width x Height luma samples (both even) and half as many
// chroma samples each way, each row Stride bytes after the one before.
struct YuvPlanes {
    uint8_t* Y;
    ptrdiff_t YStride;
    uint8_t* U;
    ptrdiff_t UStride;
    uint8_t* V;
    ptrdiff_t VStride;
    int Width;
    int Height;
};

// The palette's colours in the planes' terms, made again only when the palette changes (it does
// only while the caption's colours cycle, not in every frame).
class LumaChromaPalette {
public:
    const std::array<LumaChroma, 256>& For(const DacPalette& palette);

private:
    DacPalette palette_{};
    bool known_ = false;
    std::array<LumaChroma, 256> colours_{};
};

// Every VGA pixel a block of Width/320 x Height/200 whole pixels (the planes' size a whole
// multiple of the screen's). A chroma sample covers two by two luma pixels and takes the rounded
// mean of their colours' chroma, so it differs from the blocks' own only where it straddles their
// edges.
void FillBlocks(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
                const YuvPlanes& planes);

// The same picture sample by sample, the plain definition FillBlocks must equal.
void FillBlocksReference(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
                         const YuvPlanes& planes);

// The screen in a picture of any size from 320x240 up, each sample the mean of the screen's
// colours over its area: the screen drawn in whole blocks at the next multiple up, then averaged
// exactly down, which is the same as weighing each pixel by the share of the sample's area it
// covers. Luma and chroma are each averaged so, a chroma sample over its two by two luma samples'
// area; every sum is in whole numbers and rounded once, so the picture is the same everywhere.
class SharpPicture {
public:
    // For planes of width x height samples (both even, at least 320x240).
    SharpPicture(int width, int height);

    void Fill(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
              const YuvPlanes& planes);

    // The screen pixels one sample takes, first and count, and the length of each inside it, in
    // units of which a sample holds ScreenWidth (across) or ScreenHeight (down).
    struct Taps {
        uint16_t First;
        uint16_t Count;
        std::array<uint16_t, 3> Weights;
    };

private:
    std::vector<Taps> lumaAcross_, lumaDown_, chromaAcross_, chromaDown_;
    // Each screen row averaged across for luma and the two chroma planes, before the rows are
    // averaged down.
    std::vector<uint32_t> lumaRows_, uRows_, vRows_;
};

// Paints the planes black (luma 16, chroma 128) outside the rectangle x, y, width, height (all
// even).
void FillBorder(const YuvPlanes& planes, int x, int y, int width, int height);

// The planes of the rectangle x, y, width, height (all even) inside planes.
YuvPlanes PlanesInside(const YuvPlanes& planes, int x, int y, int width, int height);

// The screen as shown at 320x200, each pixel the DAC's colour widened to eight bits a component
// as a native 32-bit word 0RGB, each row stride bytes after the one before.
void FillExactColours(const uint8_t* pixels, const DacPalette& palette, uint8_t* rows,
                      ptrdiff_t stride);

} // namespace platform

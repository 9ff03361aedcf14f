// The screen in a video encoder's terms: the colours converted once a palette, the planes filled
// block row by block row.
#include "platform/video/video_picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr int64_t Scale = 1 << 16;
constexpr int64_t Round = Scale / 2;
// Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B), U and V = 128 + 224/255 of the scaled
// differences B - Y and R - Y.
// Each chroma row sums to zero, so a grey stays exactly 128.
constexpr int64_t YR = 11'966, YG = 40'254, YB = 4'064;
constexpr int64_t UR = -6'596, UG = -22'188, UB = 28'784;
constexpr int64_t VR = 28'784, VG = -26'145, VB = -2'639;

uint8_t Clamp(int64_t fixed, int64_t offset) {
    // The shift of a negative sum rounds towards minus infinity, which the offset's bias allows
    // for.
    const int64_t value = offset + ((fixed + Round) >> 16);
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

uint8_t MeanOfFour(int a, int b, int c, int d) {
    return static_cast<uint8_t>((a + b + c + d + 2) / 4);
}

} // namespace

LumaChroma ToLumaChroma(const DacEntry& entry) {
    const int64_t r = ExpandDacValue(entry.Red);
    const int64_t g = ExpandDacValue(entry.Green);
    const int64_t b = ExpandDacValue(entry.Blue);
    return {Clamp(YR * r + YG * g + YB * b, 16), Clamp(UR * r + UG * g + UB * b, 128),
            Clamp(VR * r + VG * g + VB * b, 128)};
}

const std::array<LumaChroma, 256>& LumaChromaPalette::For(const DacPalette& palette) {
    if (!known_ || palette != palette_) {
        for (size_t i = 0; i < palette.size(); ++i) {
            colours_[i] = ToLumaChroma(palette[i]);
        }
        palette_ = palette;
        known_ = true;
    }
    return colours_;
}

void FillBlocksReference(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
                         const YuvPlanes& planes) {
    const int width = planes.Width;
    const int height = planes.Height;
    const int blockWidth = width / ScreenWidth;
    const int blockHeight = height / ScreenHeight;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(y / blockHeight) * ScreenWidth;
        uint8_t* row = planes.Y + static_cast<ptrdiff_t>(y) * planes.YStride;
        for (int x = 0; x < width; ++x) {
            row[x] = colours[source[x / blockWidth]].Y;
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        const uint8_t* top = pixels + static_cast<ptrdiff_t>(2 * y / blockHeight) * ScreenWidth;
        const uint8_t* bottom =
            pixels + static_cast<ptrdiff_t>((2 * y + 1) / blockHeight) * ScreenWidth;
        uint8_t* u = planes.U + static_cast<ptrdiff_t>(y) * planes.UStride;
        uint8_t* v = planes.V + static_cast<ptrdiff_t>(y) * planes.VStride;
        for (int x = 0; x < width / 2; ++x) {
            const int left = 2 * x / blockWidth;
            const int right = (2 * x + 1) / blockWidth;
            const LumaChroma& a = colours[top[left]];
            const LumaChroma& b = colours[top[right]];
            const LumaChroma& c = colours[bottom[left]];
            const LumaChroma& d = colours[bottom[right]];
            u[x] = MeanOfFour(a.U, b.U, c.U, d.U);
            v[x] = MeanOfFour(a.V, b.V, c.V, d.V);
        }
    }
}

// The same samples as FillBlocksReference, with the work of a row done once: all the luma rows of
// one block row are the same, so the first is made and copied to the others; a chroma row depends
// only on the two screen rows its two luma rows fall in, so it is made once for each such pair
// and copied while the pair repeats (three times for 6-pixel-tall blocks). Across a row the screen
// columns of each chroma sample's left and right halves are looked up once a call.
void FillBlocks(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
                const YuvPlanes& planes) {
    const int width = planes.Width;
    const int height = planes.Height;
    const int blockWidth = width / ScreenWidth;
    const int blockHeight = height / ScreenHeight;
    for (int r = 0; r < ScreenHeight; ++r) {
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(r) * ScreenWidth;
        uint8_t* first = planes.Y + static_cast<ptrdiff_t>(r) * blockHeight * planes.YStride;
        uint8_t* out = first;
        for (int x = 0; x < ScreenWidth; ++x) {
            std::memset(out, colours[source[x]].Y, static_cast<size_t>(blockWidth));
            out += blockWidth;
        }
        for (int k = 1; k < blockHeight; ++k) {
            std::memcpy(first + k * planes.YStride, first, static_cast<size_t>(width));
        }
    }

    const int chromaWidth = width / 2;
    std::vector<uint16_t> left(static_cast<size_t>(chromaWidth));
    std::vector<uint16_t> right(static_cast<size_t>(chromaWidth));
    for (int x = 0; x < chromaWidth; ++x) {
        left[static_cast<size_t>(x)] = static_cast<uint16_t>(2 * x / blockWidth);
        right[static_cast<size_t>(x)] = static_cast<uint16_t>((2 * x + 1) / blockWidth);
    }
    int madeTop = -1;
    int madeBottom = -1;
    const uint8_t* madeU = nullptr;
    const uint8_t* madeV = nullptr;
    for (int y = 0; y < height / 2; ++y) {
        const int topRow = 2 * y / blockHeight;
        const int bottomRow = (2 * y + 1) / blockHeight;
        uint8_t* u = planes.U + static_cast<ptrdiff_t>(y) * planes.UStride;
        uint8_t* v = planes.V + static_cast<ptrdiff_t>(y) * planes.VStride;
        if (topRow == madeTop && bottomRow == madeBottom) {
            std::memcpy(u, madeU, static_cast<size_t>(chromaWidth));
            std::memcpy(v, madeV, static_cast<size_t>(chromaWidth));
            continue;
        }
        const uint8_t* top = pixels + static_cast<ptrdiff_t>(topRow) * ScreenWidth;
        const uint8_t* bottom = pixels + static_cast<ptrdiff_t>(bottomRow) * ScreenWidth;
        for (int x = 0; x < chromaWidth; ++x) {
            const LumaChroma& a = colours[top[left[static_cast<size_t>(x)]]];
            const LumaChroma& b = colours[top[right[static_cast<size_t>(x)]]];
            const LumaChroma& c = colours[bottom[left[static_cast<size_t>(x)]]];
            const LumaChroma& d = colours[bottom[right[static_cast<size_t>(x)]]];
            u[x] = MeanOfFour(a.U, b.U, c.U, d.U);
            v[x] = MeanOfFour(a.V, b.V, c.V, d.V);
        }
        madeTop = topRow;
        madeBottom = bottomRow;
        madeU = u;
        madeV = v;
    }
}

namespace {

// The taps of each of outputs samples over source pixels: sample i covers [i*source,
// (i+1)*source) and pixel j covers [j*outputs, (j+1)*outputs), in units of 1/(source*outputs) of
// the whole; each weight is their overlap, and a sample's weights add up to source.
std::vector<SharpPicture::Taps> TapsOf(int source, int outputs) {
    std::vector<SharpPicture::Taps> taps(static_cast<size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
        const int64_t start = static_cast<int64_t>(i) * source;
        const int64_t end = start + source;
        SharpPicture::Taps& t = taps[static_cast<size_t>(i)];
        t.First = static_cast<uint16_t>(start / outputs);
        t.Count = 0;
        // Three at most, as the picture is at least 320x240: a chroma sample is then at most two
        // pixels long.
        for (int64_t j = t.First; j * outputs < end && t.Count < 3; ++j) {
            const int64_t from = std::max(j * outputs, start);
            const int64_t to = std::min((j + 1) * outputs, end);
            t.Weights[t.Count++] = static_cast<uint16_t>(to - from);
        }
    }
    return taps;
}

// One screen row averaged across: the sum of each output's taps over the row's values, not yet
// divided (at most 255 * 320).
template <typename Value>
void SumAcross(const uint8_t* row, const std::vector<SharpPicture::Taps>& taps, Value value,
               uint32_t* out) {
    for (size_t i = 0; i < taps.size(); ++i) {
        const SharpPicture::Taps& t = taps[i];
        uint32_t sum = 0;
        for (int k = 0; k < t.Count; ++k) {
            sum +=
                t.Weights[static_cast<size_t>(k)] * static_cast<uint32_t>(value(row[t.First + k]));
        }
        out[i] = sum;
    }
}

// The rows averaged down into one plane, each sum divided once, rounded to nearest.
void SumDown(const uint32_t* rows, size_t width, const std::vector<SharpPicture::Taps>& taps,
             uint8_t* plane, ptrdiff_t stride) {
    constexpr uint32_t Whole = static_cast<uint32_t>(ScreenWidth) * ScreenHeight;
    for (size_t y = 0; y < taps.size(); ++y) {
        const SharpPicture::Taps& t = taps[y];
        uint8_t* out = plane + static_cast<ptrdiff_t>(y) * stride;
        const uint32_t* a = rows + t.First * width;
        const uint32_t wa = t.Weights[0];
        const uint32_t* b = t.Count > 1 ? a + width : a;
        const uint32_t wb = t.Count > 1 ? t.Weights[1] : 0;
        const uint32_t* c = t.Count > 2 ? a + 2 * width : a;
        const uint32_t wc = t.Count > 2 ? t.Weights[2] : 0;
        for (size_t x = 0; x < width; ++x) {
            out[x] = static_cast<uint8_t>((wa * a[x] + wb * b[x] + wc * c[x] + Whole / 2) / Whole);
        }
    }
}

} // namespace

SharpPicture::SharpPicture(int width, int height)
    : lumaAcross_(TapsOf(ScreenWidth, width)), lumaDown_(TapsOf(ScreenHeight, height)),
      chromaAcross_(TapsOf(ScreenWidth, width / 2)), chromaDown_(TapsOf(ScreenHeight, height / 2)),
      lumaRows_(static_cast<size_t>(ScreenHeight) * static_cast<size_t>(width)),
      uRows_(static_cast<size_t>(ScreenHeight) * static_cast<size_t>(width / 2)),
      vRows_(static_cast<size_t>(ScreenHeight) * static_cast<size_t>(width / 2)) {}

void SharpPicture::Fill(const uint8_t* pixels, const std::array<LumaChroma, 256>& colours,
                        const YuvPlanes& planes) {
    const size_t width = lumaAcross_.size();
    const size_t half = chromaAcross_.size();
    for (size_t r = 0; r < static_cast<size_t>(ScreenHeight); ++r) {
        const uint8_t* row = pixels + r * ScreenWidth;
        SumAcross(
            row, lumaAcross_, [&](uint8_t p) { return colours[p].Y; }, &lumaRows_[r * width]);
        SumAcross(
            row, chromaAcross_, [&](uint8_t p) { return colours[p].U; }, &uRows_[r * half]);
        SumAcross(
            row, chromaAcross_, [&](uint8_t p) { return colours[p].V; }, &vRows_[r * half]);
    }
    SumDown(lumaRows_.data(), width, lumaDown_, planes.Y, planes.YStride);
    SumDown(uRows_.data(), half, chromaDown_, planes.U, planes.UStride);
    SumDown(vRows_.data(), half, chromaDown_, planes.V, planes.VStride);
}

void FillBorder(const YuvPlanes& planes, int x, int y, int width, int height) {
    const auto paint = [](uint8_t* plane, ptrdiff_t stride, int w, int h, int x0, int y0, int x1,
                          int y1, uint8_t value) {
        for (int row = 0; row < h; ++row) {
            uint8_t* out = plane + row * stride;
            if (row < y0 || row >= y1) {
                std::memset(out, value, static_cast<size_t>(w));
                continue;
            }
            std::memset(out, value, static_cast<size_t>(x0));
            std::memset(out + x1, value, static_cast<size_t>(w - x1));
        }
    };
    paint(planes.Y, planes.YStride, planes.Width, planes.Height, x, y, x + width, y + height, 16);
    const int w = planes.Width / 2;
    const int h = planes.Height / 2;
    paint(planes.U, planes.UStride, w, h, x / 2, y / 2, (x + width) / 2, (y + height) / 2, 128);
    paint(planes.V, planes.VStride, w, h, x / 2, y / 2, (x + width) / 2, (y + height) / 2, 128);
}

YuvPlanes PlanesInside(const YuvPlanes& planes, int x, int y, int width, int height) {
    return {planes.Y + y * planes.YStride + x,
            planes.YStride,
            planes.U + y / 2 * planes.UStride + x / 2,
            planes.UStride,
            planes.V + y / 2 * planes.VStride + x / 2,
            planes.VStride,
            width,
            height};
}

void FillExactColours(const uint8_t* pixels, const DacPalette& palette, uint8_t* rows,
                      ptrdiff_t stride) {
    std::array<uint32_t, 256> exact{};
    for (size_t i = 0; i < palette.size(); ++i) {
        exact[i] = static_cast<uint32_t>(ExpandDacValue(palette[i].Red)) << 16 |
                   static_cast<uint32_t>(ExpandDacValue(palette[i].Green)) << 8 |
                   static_cast<uint32_t>(ExpandDacValue(palette[i].Blue));
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(y) * ScreenWidth;
        uint8_t* row = rows + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < ScreenWidth; ++x) {
            // 0RGB as a native 32-bit word: blue in the lowest byte on this machine.
            const uint32_t colour = exact[source[x]];
            std::memcpy(row + 4 * x, &colour, sizeof colour);
        }
    }
}

} // namespace platform

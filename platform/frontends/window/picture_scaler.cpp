// The window's picture scaled from the screen with taps worked out once per window size.
#include "platform/frontends/window/picture_scaler.h"

#include "platform/pc/screen.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t WholeWeight = 256;

// Each of the target's pixels takes the screen pixel its middle falls in.
std::vector<ScaleTap> NearestTaps(int screen, int target) {
    std::vector<ScaleTap> taps(static_cast<size_t>(target));
    for (int d = 0; d < target; ++d) {
        const auto first = static_cast<uint16_t>((2 * d + 1) * screen / (2 * target));
        taps[static_cast<size_t>(d)] = {first, first, 0};
    }
    return taps;
}

// The screen drawn at whole multiples (screen * multiple pixels), then sampled linearly at the
// middle of each of the target's pixels: the position u = (d + 1/2) * blocks / target - 1/2 in
// the blocks, whose two neighbouring blocks are blended by u's fraction, in 256ths.
std::vector<ScaleTap> SharpTaps(int screen, int target, int multiple) {
    const int64_t blocks = static_cast<int64_t>(screen) * multiple;
    const int64_t twice = 2 * static_cast<int64_t>(target);
    std::vector<ScaleTap> taps(static_cast<size_t>(target));
    for (int d = 0; d < target; ++d) {
        // u * 2 * target, clamped at the first block as a texture's edge is.
        const int64_t u = std::max<int64_t>(0, (2 * d + 1) * blocks - target);
        int64_t block = u / twice;
        int64_t fraction = ((u % twice) * WholeWeight + twice / 2) / twice;
        if (fraction == WholeWeight) {
            ++block;
            fraction = 0;
        }
        const int64_t next = std::min(block + 1, blocks - 1);
        ScaleTap tap;
        tap.First = static_cast<uint16_t>(std::min(block, blocks - 1) / multiple);
        tap.Second = static_cast<uint16_t>(next / multiple);
        // A sample on a block, or between two blocks of one pixel, is that pixel alone.
        if (tap.First == tap.Second || fraction == 0) {
            tap.Second = tap.First;
        } else {
            tap.Weight = static_cast<uint16_t>(fraction);
        }
        taps[static_cast<size_t>(d)] = tap;
    }
    return taps;
}

// One screen row across the target's columns.
void ScaleRow(const std::vector<ScaleTap>& columns, const uint8_t* screenRow,
              const uint32_t (&colours)[256], uint32_t* out) {
    for (const ScaleTap& tap : columns) {
        const uint32_t first = colours[screenRow[tap.First]];
        *out++ = tap.Weight == 0 ? first
                                 : BlendColours(first, colours[screenRow[tap.Second]], tap.Weight);
    }
}

} // namespace

PictureScale MakePictureScale(const WindowPicture& picture, Scaling scale) {
    PictureScale made;
    made.Target = picture.Target;
    const int width = std::max(0, picture.Target.Width);
    const int height = std::max(0, picture.Target.Height);
    if (scale == Scaling::Sharp && picture.ScaleX > 0 && picture.ScaleY > 0) {
        made.Columns = SharpTaps(ScreenWidth, width, picture.ScaleX);
        made.Rows = SharpTaps(ScreenHeight, height, picture.ScaleY);
    } else {
        made.Columns = NearestTaps(ScreenWidth, width);
        made.Rows = NearestTaps(ScreenHeight, height);
    }
    return made;
}

// Even and odd bytes are weighed in separate 16-bit lanes, each product at most 255 * 256.
uint32_t BlendColours(uint32_t first, uint32_t second, uint32_t weight) {
    const uint32_t keep = WholeWeight - weight;
    const uint32_t even =
        ((first & 0x00FF00FFu) * keep + (second & 0x00FF00FFu) * weight + 0x00800080u) >> 8;
    const uint32_t odd = (((first >> 8) & 0x00FF00FFu) * keep +
                          ((second >> 8) & 0x00FF00FFu) * weight + 0x00800080u) >>
                         8;
    return (even & 0x00FF00FFu) | ((odd & 0x00FF00FFu) << 8);
}

// Each screen row the target needs is scaled across once, then the target's rows are copies of
// those, or blends of two of them where a row straddles two screen rows.
void DrawScaledPicture(const PictureScale& scale, const uint8_t* screen,
                       const uint32_t (&colours)[256], uint32_t* out, size_t pitch,
                       std::vector<uint32_t>& rows) {
    const size_t width = scale.Columns.size();
    if (width == 0 || scale.Rows.empty()) {
        return;
    }
    rows.resize(width * ScreenHeight);
    bool needed[ScreenHeight] = {};
    for (const ScaleTap& tap : scale.Rows) {
        needed[tap.First] = true;
        needed[tap.Second] |= tap.Weight != 0;
    }
    for (size_t y = 0; y < ScreenHeight; ++y) {
        if (needed[y]) {
            ScaleRow(scale.Columns, screen + y * ScreenWidth, colours, rows.data() + y * width);
        }
    }
    uint32_t* row =
        out + static_cast<size_t>(scale.Target.Y) * pitch + static_cast<size_t>(scale.Target.X);
    for (const ScaleTap& tap : scale.Rows) {
        const uint32_t* first = rows.data() + tap.First * width;
        if (tap.Weight == 0) {
            std::memcpy(row, first, width * sizeof(uint32_t));
        } else {
            const uint32_t* second = rows.data() + tap.Second * width;
            for (size_t x = 0; x < width; ++x) {
                row[x] = BlendColours(first[x], second[x], tap.Weight);
            }
        }
        row += pitch;
    }
}

} // namespace platform

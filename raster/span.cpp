// Horizontal spans in one colour and additive spans, clipped to the drawable area.
#include "raster/span.h"

#include "raster/display.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace raster {

namespace {

// The drawable area of the pixel store: columns 1..318, rows 1..198.
constexpr int32_t FirstColumn = 1;
constexpr int32_t LastColumn = ScreenWidth - 2;
constexpr int32_t FirstRow = 1;
constexpr int32_t LastRow = ScreenHeight - 2;

// The columns of x1..x2 that PutPixel would accept on row y, as a half-open range [begin, end);
// empty when the row lies outside the drawable area. Cutting the span first gives the same pixels
// as offering every one of them to PutPixel, but a span reaching far off the screen costs nothing.
struct ColumnRange {
    int32_t Begin;
    int32_t End;
};

ColumnRange VisibleColumns(int16_t x1, int16_t x2, int16_t y) {
    if (x2 < x1) {
        std::swap(x1, x2);
    }
    if (y < FirstRow || y > LastRow) {
        return {0, 0};
    }
    const int32_t begin = std::max<int32_t>(x1, FirstColumn);
    const int32_t end = std::min<int32_t>(x2, LastColumn) + 1;
    return {begin, std::max(begin, end)};
}

} // namespace

void HLine(int16_t x1, int16_t x2, int16_t y, uint8_t c) {
    const ColumnRange columns = VisibleColumns(x1, x2, y);
    if (columns.Begin == columns.End) {
        return;
    }
    // Every column left in the range passes the pixel store's test, so the whole run is stored
    // at once: the same pixels PutPixel would store one by one.
    uint8_t* const row = BackBuffer.data() + static_cast<ptrdiff_t>(y) * ScreenWidth;
    std::fill(row + columns.Begin, row + columns.End, c);
}

void AddHLine(int16_t x1, int16_t x2, int16_t y, int16_t amount) {
    const ColumnRange columns = VisibleColumns(x1, x2, y);
    for (int32_t x = columns.Begin; x < columns.End; ++x) {
        const uint8_t v = BackBuffer[static_cast<size_t>(y * ScreenWidth + x)];
        // The sum is held in 16 bits: a huge amount wraps rather than saturating.
        int16_t s = static_cast<int16_t>(v + amount);
        if (s > 255) {
            s = 255;
        }
        PutPixel(x, y, static_cast<uint8_t>(s));
    }
}

} // namespace raster

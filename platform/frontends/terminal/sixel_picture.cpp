// The screen as a sixel image, its colour registers the DAC's entries.
//
// Written here rather than with libsixel or libchafa: both quantise the picture to a palette of
// their own choosing, while the picture already is 256 palette entries, each of which can be a
// register as it stands; the coding of bands and runs is a page.
#include "platform/frontends/terminal/sixel_picture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Taken when the terminal tells no pixel size: a common cell.
constexpr int FallbackCellWidth = 8;
constexpr int FallbackCellHeight = 16;

void AppendNumber(std::string& out, uint32_t n) {
    out.append(std::to_string(n));
}

// A run of one sixel character: written out up to three times, counted (!n) beyond.
void AppendRun(std::string& out, char sixel, uint32_t count) {
    if (count > 3) {
        out.push_back('!');
        AppendNumber(out, count);
        out.push_back(sixel);
    } else {
        out.append(count, sixel);
    }
}

} // namespace

uint8_t SixelPercentage(uint8_t dacValue) {
    return static_cast<uint8_t>((uint32_t{dacValue & 0x3Fu} * 100 + 31) / 63);
}

SixelPicture::SixelPicture(PixelShape shape) : shape_(shape) {}

void SixelPicture::Fit(const TerminalSize& size) {
    const bool told = size.Width >= size.Columns && size.Height >= size.Rows && size.Columns > 0;
    const int cellWidth = told ? size.Width / size.Columns : FallbackCellWidth;
    const int cellHeight = told ? size.Height / size.Rows : FallbackCellHeight;
    TerminalSize usable = size;
    usable.Rows = std::max(0, size.Rows - 1);
    usable.Width = cellWidth * usable.Columns;
    usable.Height = cellHeight * usable.Rows;
    place_ = FitPixelPicture(usable, shape_);
    width_ = place_.Columns * cellWidth;
    height_ = place_.Rows * cellHeight;
    sourceColumns_.resize(static_cast<size_t>(width_));
    for (size_t x = 0; x < sourceColumns_.size(); ++x) {
        sourceColumns_[x] =
            static_cast<uint16_t>((2 * x + 1) * ScreenWidth / (2 * sourceColumns_.size()));
    }
    sourceRows_.resize(static_cast<size_t>(height_));
    for (size_t y = 0; y < sourceRows_.size(); ++y) {
        sourceRows_[y] = static_cast<uint32_t>((2 * y + 1) * ScreenHeight /
                                               (2 * sourceRows_.size()) * ScreenWidth);
    }
    cellHeight_ = cellHeight;
    image_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    shown_.clear();
    sent_ = false;
}

std::string_view SixelPicture::Render(const uint8_t* videoMemory, const DacPalette& palette) {
    out_.clear();
    if (width_ == 0 || height_ == 0) {
        return out_;
    }
    const bool paletteChanged =
        !sent_ || std::memcmp(lastPalette_.data(), palette.data(), sizeof(DacPalette)) != 0;
    if (!paletteChanged &&
        std::memcmp(lastScreen_.data(), videoMemory, ScreenWidth * ScreenHeight) == 0) {
        return out_;
    }
    lastScreen_.assign(videoMemory, videoMemory + ScreenWidth * ScreenHeight);
    lastPalette_ = palette;
    sent_ = true;
    const auto width = static_cast<size_t>(width_);
    const auto height = static_cast<size_t>(height_);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = videoMemory + sourceRows_[y];
        uint8_t* to = &image_[y * width];
        for (size_t x = 0; x < width; ++x) {
            to[x] = row[sourceColumns_[x]];
        }
    }
    if (paletteChanged || shown_.size() != image_.size()) {
        AppendImage(palette, 0, height);
    } else {
        // One image from the top of the cell row of the first changed row to the last changed
        // row: a terminal draws an image once it has the whole of it, so the screen goes from
        // one picture to the next at once, where images of several runs of rows would show a
        // refresh half drawn while the later ones are on their way.
        size_t first = height;
        size_t last = 0;
        for (size_t y = 0; y < height; ++y) {
            if (std::memcmp(&image_[y * width], &shown_[y * width], width) != 0) {
                first = std::min(first, y);
                last = y;
            }
        }
        if (first < height) {
            const auto cellHeight = static_cast<size_t>(cellHeight_);
            AppendImage(palette, first / cellHeight * cellHeight, last + 1);
        }
    }
    shown_ = image_;
    return out_;
}

void SixelPicture::AppendImage(const DacPalette& palette, size_t top, size_t bottom) {
    const auto width = static_cast<size_t>(width_);
    std::array<bool, 256> used{};
    for (size_t i = top * width; i < bottom * width; ++i) {
        used[image_[i]] = true;
    }
    out_.append("\x1b[");
    AppendNumber(out_, static_cast<uint32_t>(place_.Top + 1) +
                           static_cast<uint32_t>(top / static_cast<size_t>(cellHeight_)));
    out_.push_back(';');
    AppendNumber(out_, static_cast<uint32_t>(place_.Left + 1));
    out_.push_back('H');
    // Aspect 1:1 (P1 0 with the raster attributes'); P2 1 leaves the pixels of no sixel as they
    // are, those of a last band below the image's rows.
    out_.append("\x1bP0;1;0q\"1;1;");
    AppendNumber(out_, static_cast<uint32_t>(width_));
    out_.push_back(';');
    AppendNumber(out_, static_cast<uint32_t>(bottom - top));
    for (size_t c = 0; c < used.size(); ++c) {
        if (!used[c]) {
            continue;
        }
        out_.push_back('#');
        AppendNumber(out_, static_cast<uint32_t>(c));
        out_.append(";2;");
        AppendNumber(out_, SixelPercentage(palette[c].Red));
        out_.push_back(';');
        AppendNumber(out_, SixelPercentage(palette[c].Green));
        out_.push_back(';');
        AppendNumber(out_, SixelPercentage(palette[c].Blue));
    }
    // One pass over a band's six rows sets each colour's sixels; each colour present is then
    // written from its first sixel to its last only.
    bits_.resize(256 * width);
    for (size_t band = top; band < bottom; band += 6) {
        const size_t rows = std::min<size_t>(6, bottom - band);
        std::array<size_t, 256> first{};
        std::array<size_t, 256> last{};
        std::array<uint8_t, 256> order{};
        size_t present = 0;
        std::array<bool, 256> inBand{};
        for (size_t r = 0; r < rows; ++r) {
            const uint8_t* row = &image_[(band + r) * width];
            for (size_t x = 0; x < width; ++x) {
                const uint8_t c = row[x];
                uint8_t* colourBits = &bits_[c * width];
                if (!inBand[c]) {
                    inBand[c] = true;
                    order[present++] = c;
                    std::fill(colourBits, colourBits + width, 0);
                    first[c] = x;
                    last[c] = x;
                }
                colourBits[x] = static_cast<uint8_t>(colourBits[x] | 1u << r);
                first[c] = std::min(first[c], x);
                last[c] = std::max(last[c], x);
            }
        }
        // The registers in their own order, so the same band is always written the same way.
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(present));
        for (size_t k = 0; k < present; ++k) {
            const uint8_t c = order[k];
            if (k > 0) {
                out_.push_back('$');
            }
            out_.push_back('#');
            AppendNumber(out_, c);
            const uint8_t* colourBits = &bits_[c * width];
            if (first[c] > 0) {
                AppendRun(out_, '?', static_cast<uint32_t>(first[c]));
            }
            for (size_t x = first[c]; x <= last[c];) {
                size_t run = 1;
                while (x + run <= last[c] && colourBits[x + run] == colourBits[x]) {
                    ++run;
                }
                AppendRun(out_, static_cast<char>('?' + colourBits[x]), static_cast<uint32_t>(run));
                x += run;
            }
        }
        out_.push_back('-');
    }
    out_.append("\x1b\\");
}

} // namespace platform

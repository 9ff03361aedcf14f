// The screen as one image of the kitty graphics protocol, replaced in place at each refresh.
//
// Written here: the exact image takes only a few keys, base64 and zlib, and the picture must keep
// one image id and placement across refreshes to be replaced in place. libchafa's canvas draws a
// picture of its own making from the pixels (it resamples them, see sextant_picture.cpp).
#include "platform/frontends/terminal/kitty_picture.h"

#include "platform/frontends/terminal/base64.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The protocol's largest chunk of base64 in one escape code.
constexpr size_t ChunkBytes = 4096;
// Level 1 is several times faster than the default and on the demo's pictures (a mesh on black)
// loses little to it; the refresh is sent at most 30 times a second.
constexpr int CompressionLevel = 1;
// How long an object handed over may wait for the terminal to read it before it is taken back:
// one it has not read by then (a terminal stopped, or one that reads but never removes) would
// otherwise hold every later refresh back.
constexpr std::chrono::seconds StaleHandover{1};

void AppendNumber(std::string& out, uint32_t n) {
    out.append(std::to_string(n));
}

} // namespace

KittyPicture::KittyPicture(PixelShape shape, KittyMedium medium) : shape_(shape), medium_(medium) {}

void KittyPicture::Fit(const TerminalSize& size) {
    place_ = FitPixelPicture(size, shape_);
    sent_ = false;
}

std::string_view KittyPicture::Render(const uint8_t* videoMemory, const DacPalette& palette) {
    out_.clear();
    if (place_.Columns == 0) {
        return out_;
    }
    if (sent_ && std::memcmp(lastScreen_.data(), videoMemory, ScreenWidth * ScreenHeight) == 0 &&
        std::memcmp(lastPalette_.data(), palette.data(), sizeof(DacPalette)) == 0) {
        return out_;
    }
    const auto now = std::chrono::steady_clock::now();
    if (medium_ != KittyMedium::Direct && !KittyHandoverGone(KittyHandover::Picture)) {
        if (now - handedOverAt_ < StaleHandover) {
            return out_;
        }
        RemoveKittyHandover(KittyHandover::Picture);
    }
    lastScreen_.assign(videoMemory, videoMemory + ScreenWidth * ScreenHeight);
    lastPalette_ = palette;
    sent_ = true;
    rgb_.resize(size_t{ScreenWidth} * ScreenHeight * 3);
    for (size_t i = 0; i < size_t{ScreenWidth} * ScreenHeight; ++i) {
        const DacEntry& e = palette[videoMemory[i]];
        rgb_[3 * i] = ExpandDacValue(e.Red);
        rgb_[3 * i + 1] = ExpandDacValue(e.Green);
        rgb_[3 * i + 2] = ExpandDacValue(e.Blue);
    }
    // The cursor goes to the placement's top left; C=1 leaves it there, so nothing scrolls.
    out_.append("\x1b[");
    AppendNumber(out_, static_cast<uint32_t>(place_.Top + 1));
    out_.push_back(';');
    AppendNumber(out_, static_cast<uint32_t>(place_.Left + 1));
    out_.push_back('H');
    if (medium_ != KittyMedium::Direct) {
        std::string payload;
        if (HandOverToKitty(KittyHandover::Picture, medium_, rgb_.data(), rgb_.size(), payload)) {
            handedOverAt_ = now;
            AppendHandedOver(payload);
            return out_;
        }
        medium_ = KittyMedium::Direct;
    }
    AppendDirect();
    return out_;
}

void KittyPicture::AppendPlacementKeys() {
    out_.append("q=2,C=1,s=");
    AppendNumber(out_, ScreenWidth);
    out_.append(",v=");
    AppendNumber(out_, ScreenHeight);
    out_.append(",i=");
    AppendNumber(out_, KittyImageId);
    out_.append(",p=");
    AppendNumber(out_, KittyPlacementId);
    out_.append(",c=");
    AppendNumber(out_, static_cast<uint32_t>(place_.Columns));
    out_.append(",r=");
    AppendNumber(out_, static_cast<uint32_t>(place_.Rows));
}

// The whole of the pixels is in the object, uncompressed: the terminal maps it and reads them.
void KittyPicture::AppendHandedOver(const std::string& payload) {
    out_.append("\x1b_Ga=T,f=24,t=");
    out_.append(KittyMediumKey(medium_));
    out_.append(",S=");
    AppendNumber(out_, static_cast<uint32_t>(rgb_.size()));
    out_.push_back(',');
    AppendPlacementKeys();
    out_.push_back(';');
    out_.append(payload);
    out_.append("\x1b\\");
}

void KittyPicture::AppendDirect() {
    uLongf packedSize = compressBound(static_cast<uLong>(rgb_.size()));
    packed_.resize(packedSize);
    if (compress2(packed_.data(), &packedSize, rgb_.data(), static_cast<uLong>(rgb_.size()),
                  CompressionLevel) != Z_OK) {
        out_.clear();
        return;
    }
    std::string encoded;
    AppendBase64(encoded, packed_.data(), packedSize);
    for (size_t at = 0; at < encoded.size() || at == 0; at += ChunkBytes) {
        const bool first = at == 0;
        const bool more = at + ChunkBytes < encoded.size();
        out_.append("\x1b_G");
        if (first) {
            out_.append("a=T,f=24,o=z,");
            AppendPlacementKeys();
            out_.append(",");
        }
        out_.append(more ? "m=1;" : "m=0;");
        out_.append(encoded, at, std::min(ChunkBytes, encoded.size() - at));
        out_.append("\x1b\\");
        if (encoded.empty()) {
            break;
        }
    }
}

} // namespace platform

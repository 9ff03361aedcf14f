// The caption that types itself out at the top left, one character every 15 frames, and cycles
// through its four texts.
#include "app/caption.h"

#include "raster/text.h"

namespace app {

CaptionTickerState CaptionTicker{};

namespace {

// The next caption starts when the reveal count would pass twice the length of the text drawn
// last frame. That text carries the cursor, so a caption of L characters holds until ShownChars
// would become 2L + 3, not 2L + 1: the whole caption stays on show for 15L + 30 frames.
bool CaptionIsOver(const CaptionTickerState& ticker) {
    return 2 * ticker.ShownText.Length() < ticker.ShownChars;
}

raster::ShortString ShownPart(std::string_view caption, uint16_t shownChars) {
    raster::ShortString text(caption.substr(0, shownChars - 1U));
    text.Append(Cursor);
    return text;
}

} // namespace

void StepCaption() {
    CaptionTickerState& ticker = CaptionTicker;
    // Equality reveals nothing: the reveal that makes ShownChars s comes at Tick 15s - 14.
    if (ticker.ShownChars * RevealInterval < ticker.Tick) {
        ticker.ShownChars = static_cast<uint16_t>(ticker.ShownChars + 1);
        if (CaptionIsOver(ticker)) {
            const int next = ticker.CaptionIndex + 1;
            ticker.CaptionIndex = static_cast<uint16_t>(next == CaptionCount ? 0 : next);
            ticker.ShownChars = FirstShownChars;
            ticker.Tick = 0;
        }
    }
    ticker.ShownText = ShownPart(CaptionTexts[ticker.CaptionIndex], ticker.ShownChars);
}

void DrawCaption() {
    StepCaption();
    raster::OutText(CaptionX, CaptionY, CaptionTicker.ShownText, CaptionColour);
}

} // namespace app

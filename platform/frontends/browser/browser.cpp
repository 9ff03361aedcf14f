// The browser frontend: video memory through the DAC on the page's canvas, keystrokes from the
// page.
//
// The driver's loop runs as it is. At the key test after each frame the frontend decides whether
// the page is due a new picture; if it is, it shows video memory and yields to the browser
// (Asyncify unwinds the loop and winds it up again): until the frame's time at the chosen pace, or
// at the display's pace until the browser's next animation frame, or, as fast as the machine
// allows, for one turn of the browser's event loop after a slice of work, so the demo runs as many
// frames as the machine allows while the page stays alive.
#include "platform/frontends/browser/browser.h"

#include "platform/formats/frame_digest.h"
#include "platform/pc/frontend.h"
#include "platform/pc/vga.h"

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

namespace {

// The page's side, in page.js: the settings, the picture, the keyboard and the waits. The bodies
// are JavaScript, kept out of the C++ formatter's hands.
// clang-format off
EM_JS(double, PagePace, (), { return Module.kalidrome.pace || 0; });
EM_JS(uint32_t, PageClockRate, (), { return Module.kalidrome.clockRate || 0; });
EM_JS(double, PageFrameLimit, (), { return Module.kalidrome.frames || 0; });
EM_JS(int, PageWantsDigests, (), { return Module.kalidrome.onDigest ? 1 : 0; });
EM_JS(void, PageShowMode, (int graphics), { Module.kalidrome.showMode(graphics); });
EM_JS(void, PageShowPicture, (const uint8_t* screen, const DacEntry* dac, double frame), {
    Module.kalidrome.showPicture(screen, dac, frame);
});
EM_JS(void, PageDigest, (double frame, uint32_t high, uint32_t low), {
    Module.kalidrome.onDigest(frame, high >>> 0, low >>> 0);
});
// 1 when a keystroke is waiting, plus 2 when the page is paused.
EM_JS(int, PageKeysAndPause, (), {
    return (Module.kalidrome.keystrokeWaiting() ? 1 : 0) | (Module.kalidrome.paused() ? 2 : 0);
});
// Waits until the page plays again or a keystroke comes.
EM_ASYNC_JS(void, PageHold, (), { await Module.kalidrome.hold(); });
// 0 gives the browser one turn (its input, a paint if one is due) and goes on, more waits that
// many milliseconds.
EM_ASYNC_JS(void, PageWait, (double milliseconds), {
    await new Promise(function(resolve) {
        if (milliseconds > 0) {
            setTimeout(resolve, milliseconds);
        } else {
            Module.kalidrome.nextRefresh(resolve);
        }
    });
});
// Waits for the browser's next animation frame, the display's next refresh.
EM_ASYNC_JS(void, PageWaitForRefresh, (), {
    await new Promise(function(resolve) { Module.kalidrome.displayRefresh(resolve); });
});
// clang-format on

// The page's pace for one frame to each of the display's refreshes.
constexpr double DisplayPace = -1;

// The longest the demo runs without giving the browser a turn.
constexpr double SliceMilliseconds = 12;

// What the page has said: its pace, its pause and whether a keystroke waits. They change only in
// the page's own handlers, and JavaScript runs one thing at a time, so those run only while the
// demo waits for the browser; read once after each wait, they are what a read at every frame would
// see, and a frame at no pace makes no call to the page for them.
struct PageState {
    double Pace;
    bool KeystrokeWaiting;
    bool Paused;
};

PageState ReadPageState() {
    const int keysAndPause = PageKeysAndPause();
    return {PagePace(), (keysAndPause & 1) != 0, (keysAndPause & 2) != 0};
}

class BrowserFrontend final : public Frontend {
public:
    BrowserFrontend()
        : clockRate_(PageClockRate()), frameLimit_(PageFrameLimit()),
          digests_(PageWantsDigests() != 0) {}

    void EnterGraphicsMode() override {
        PageShowMode(1);
    }

    void EnterTextMode() override {
        PageShowMode(0);
    }

    bool PollKeystroke() override {
        const double frame = frames_++;
        if (digests_) {
            const uint64_t digest = ScreenDigest(VideoMemory(), CurrentPalette());
            PageDigest(frame, static_cast<uint32_t>(digest >> 32), static_cast<uint32_t>(digest));
        }
        if (frameLimit_ > 0 && frames_ >= frameLimit_) {
            Show(frame);
            return true;
        }
        KeepPace(frame);
        if (page_.Paused && !page_.KeystrokeWaiting) {
            Hold(frame);
        }
        return page_.KeystrokeWaiting;
    }

    // The recorder's clock when the page asks for it (the tests compare with the recorder's
    // frames): 12:00:00.00 at the start, 1/rate s more with every frame. Otherwise the host's.
    DosTime TimeOfDay() override {
        if (clockRate_ == 0) {
            return LocalTimeOfDay();
        }
        return SimulatedTimeOfDay(static_cast<uint64_t>(frames_), clockRate_);
    }

    void Restore() override {}

private:
    // The page's pause holds the PC at its key test, as the Pause key holds the real one: the frame
    // on show stays, and the pace counts afresh from the moment it plays again.
    void Hold(double frame) {
        Show(frame);
        PageHold();
        page_ = ReadPageState();
        pace_.reset();
        yielded_ = emscripten_get_now();
    }

    void Show(double frame) {
        PageShowPicture(VideoMemory(), CurrentPalette().data(), frame);
    }

    // The picture is shown and the browser given its turn whenever a frame must wait for its time
    // at the chosen pace, and at least once a slice whatever the pace, so a machine too slow for
    // the pace still leaves the page alive. As fast as the machine allows, the turn is one pass of
    // the browser's event loop.
    void KeepPace(double frame) {
        const double now = emscripten_get_now();
        const double pace = page_.Pace;
        if (pace == DisplayPace) {
            // Every frame on the next refresh, and the next frame after it: each shown once.
            pace_ = pace;
            Show(frame);
            PageWaitForRefresh();
            page_ = ReadPageState();
            yielded_ = emscripten_get_now();
            return;
        }
        if (!pace_ || pace != *pace_) {
            // A new pace counts from here.
            pace_ = pace;
            start_ = now - (pace > 0 ? frames_ * 1000 / pace : 0);
        }
        double wait = 0;
        if (pace > 0) {
            const double due = start_ + frames_ * 1000 / pace;
            if (due > now) {
                wait = due - now;
            } else {
                // A frame that ran late starts the count afresh rather than catching up in a burst.
                start_ = now - frames_ * 1000 / pace;
            }
        }
        if (wait > 0 || now - yielded_ >= SliceMilliseconds) {
            Show(frame);
            PageWait(wait);
            page_ = ReadPageState();
            yielded_ = emscripten_get_now();
        }
    }

    const uint32_t clockRate_;
    const double frameLimit_;
    const bool digests_;
    PageState page_ = ReadPageState();
    // The pace counted from start_; none before the first frame and after a hold.
    std::optional<double> pace_;
    double frames_ = 0;
    double start_ = 0;
    double yielded_ = 0;
};

} // namespace

void InstallBrowserFrontend() {
    InstallFrontend(std::make_unique<BrowserFrontend>());
}

} // namespace platform

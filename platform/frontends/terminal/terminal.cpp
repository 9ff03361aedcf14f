// The terminal frontend: the screen in character cells, keystrokes from standard input.
#include "platform/frontends/terminal/terminal.h"

#include "platform/frontends/terminal/kitty_picture.h"
#include "platform/frontends/terminal/sextant_picture.h"
#include "platform/frontends/terminal/sixel_picture.h"
#include "platform/frontends/terminal/tty_settings.h"
#include "platform/frontends/terminal/tty_writer.h"
#include "platform/pc/vga.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// No more refreshes than a terminal can usefully show, however fast the frame loop runs.
constexpr Clock::duration RefreshPeriod =
    std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / 30;

// What to lay out for when the terminal does not tell its size.
constexpr int FallbackColumns = 80;
constexpr int FallbackRows = 24;

class TerminalFrontend final : public Frontend {
public:
    TerminalFrontend(int input, int output, ColourDepth depth, PixelShape shape, DrawingKind kind,
                     KittyMedium medium)
        : input_(input), output_(output), picture_(MakeDrawing(depth, shape, kind, medium)),
          farewell_(kind == DrawingKind::Kitty ? KittyFarewell : std::string_view()) {}

    ~TerminalFrontend() override {
        Restore();
    }

    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;

    void EnterGraphicsMode() override {
        if (TtyTaken()) {
            return;
        }
        TakeTty(input_, output_, farewell_);
        retakes_ = TtyRetakes();
        lends_ = TtyLends();
        enterAgain_ = false;
        pending_ = {};
        size_ = {};
        nextRefresh_ = Clock::time_point::min();
    }

    void EnterTextMode() override {
        pending_ = {};
        GiveBackTty();
    }

    // The key is left in the terminal's input queue, so after the run it reaches the shell, as the
    // PC's keyboard buffer keeps it.
    bool PollKeystroke() override {
        Refresh();
        return KeystrokeWaiting(input_);
    }

    DosTime TimeOfDay() override {
        return LocalTimeOfDay();
    }

    void Restore() override {
        EnterTextMode();
    }

private:
    static std::unique_ptr<TerminalDrawing> MakeDrawing(ColourDepth depth, PixelShape shape,
                                                        DrawingKind kind, KittyMedium medium) {
        if (kind == DrawingKind::Sextants) {
            return std::make_unique<SextantPicture>(depth, shape);
        }
        if (kind == DrawingKind::Kitty) {
            return std::make_unique<KittyPicture>(shape, medium);
        }
        if (kind == DrawingKind::Sixel) {
            return std::make_unique<SixelPicture>(shape);
        }
        return std::make_unique<TerminalPicture>(depth, shape);
    }

    void Refresh();

    int input_;
    int output_;
    std::unique_ptr<TerminalDrawing> picture_;
    std::string_view farewell_;
    // What the terminal has not yet taken of the last refresh. It is finished before a new refresh
    // starts, so a slow terminal gets fewer refreshes and the frame loop never waits for it.
    std::string_view pending_;
    TerminalSize size_;
    unsigned retakes_ = 0;
    unsigned lends_ = 0;
    // Taken again, and the screen not yet entered again.
    bool enterAgain_ = false;
    Clock::time_point nextRefresh_ = Clock::time_point::min();
};

void TerminalFrontend::Refresh() {
    // Lent, the screen is the shell's: a stop the kernel does not carry out (that of a process
    // group no shell waits for) leaves the run going meanwhile, drawing nothing.
    if (!TtyTaken() || TtyLent()) {
        return;
    }
    // Taken again after a stop of the job: the screen is entered again and the next refresh draws
    // every cell, for whatever was written on it meanwhile. The refresh in flight is finished
    // first, so the terminal never reads our bytes inside a sequence or a character that it cut
    // in two; only where the tty was lent to the shell meanwhile is the rest of it dropped, for
    // the screen it was for has been left (by a way back that began with a cancel, which ended
    // whatever it cut in two).
    if (const unsigned retakes = TtyRetakes(); retakes != retakes_) {
        retakes_ = retakes;
        if (const unsigned lends = TtyLends(); lends != lends_) {
            lends_ = lends;
            pending_ = {};
        }
        enterAgain_ = true;
        size_ = {};
        nextRefresh_ = Clock::time_point::min();
    }
    if (!pending_.empty()) {
        pending_.remove_prefix(WriteToTty(pending_));
        if (!pending_.empty()) {
            return;
        }
    }
    if (enterAgain_) {
        enterAgain_ = false;
        EnterTtyAgain();
    }
    const Clock::time_point now = Clock::now();
    if (now < nextRefresh_) {
        return;
    }
    // The refreshes keep their own beat, whatever the frames' (at 70 frames a second a refresh
    // comes two or three frames after the last, 30 a second on average, where counting each
    // period from the frame that drew would make every third frame a refresh, 23 a second); the
    // first, and one that fell a period behind, start the beat afresh.
    const bool onBeat =
        nextRefresh_ != Clock::time_point::min() && now - nextRefresh_ < RefreshPeriod;
    nextRefresh_ = onBeat ? nextRefresh_ + RefreshPeriod : now + RefreshPeriod;
    // Asking the size every refresh notices a resize within one refresh, without a SIGWINCH
    // handler of our own.
    TerminalSize size{FallbackColumns, FallbackRows, 0, 0};
    TtySize(output_, input_, size.Columns, size.Rows, &size.Width, &size.Height);
    if (size != size_) {
        picture_->Fit(size);
        size_ = size;
    }
    pending_ = picture_->Render(VideoMemory(), CurrentPalette());
    pending_.remove_prefix(WriteToTty(pending_));
}

} // namespace

ColourDepth ColourDepthFor(const char* colorterm) {
    const std::string_view value = colorterm != nullptr ? colorterm : "";
    return value == "truecolor" || value == "24bit" ? ColourDepth::TrueColour
                                                    : ColourDepth::Xterm256;
}

std::unique_ptr<Frontend> MakeTerminalFrontend(int input, int output, ColourDepth depth,
                                               PixelShape shape, DrawingKind kind,
                                               KittyMedium medium) {
    return std::make_unique<TerminalFrontend>(input, output, depth, shape, kind, medium);
}

std::unique_ptr<Frontend> MakeTerminalFrontend(PixelShape shape, DrawingKind kind,
                                               KittyMedium medium) {
    return MakeTerminalFrontend(STDIN_FILENO, STDOUT_FILENO,
                                ColourDepthFor(std::getenv("COLORTERM")), shape, kind, medium);
}

} // namespace platform

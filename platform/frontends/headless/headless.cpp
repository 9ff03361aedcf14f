// The headless frontend: no picture, and standard input stands in for the keyboard.
#include "platform/frontends/headless/headless.h"
#include "platform/frontends/terminal/tty_settings.h"

#include <unistd.h>

namespace platform {

namespace {

class HeadlessFrontend final : public Frontend {
public:
    // A terminal on standard input is put in non-canonical mode without echo for the whole run,
    // so one key press is a keystroke at once, as on the PC, and is not echoed into the output.
    // Its settings come back on every way out: the end of the run, a hang-up, a fatal signal.
    HeadlessFrontend() {
        TakeKeyboard(STDIN_FILENO);
    }

    ~HeadlessFrontend() override {
        Restore();
    }

    HeadlessFrontend(const HeadlessFrontend&) = delete;
    HeadlessFrontend& operator=(const HeadlessFrontend&) = delete;

    void EnterGraphicsMode() override {}
    void EnterTextMode() override {}

    // A keystroke is waiting when a byte can be read, or when nothing ever can: standard input at
    // its end, hung up or not open at all. The byte is left where it is, so after the run it
    // reaches whatever reads standard input next, as the PC's keyboard buffer keeps the key.
    bool PollKeystroke() override {
        return KeystrokeWaiting(STDIN_FILENO);
    }

    DosTime TimeOfDay() override {
        return LocalTimeOfDay();
    }

    void Restore() override {
        GiveBackTty();
    }
};

} // namespace

std::unique_ptr<Frontend> MakeHeadlessFrontend() {
    return std::make_unique<HeadlessFrontend>();
}

} // namespace platform

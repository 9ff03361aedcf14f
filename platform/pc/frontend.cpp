// The one frontend the stand-in PC forwards to, installed at start-up and restored at exit.
#include "platform/pc/frontend.h"

#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// What the PC is when nobody installed a frontend (a unit test driving the raster layer): no
// picture, no keystroke ever, the host's clock.
class NullFrontend final : public Frontend {
public:
    void EnterGraphicsMode() override {}
    void EnterTextMode() override {}
    bool PollKeystroke() override {
        return false;
    }
    DosTime TimeOfDay() override {
        return LocalTimeOfDay();
    }
    void Restore() override {}
};

std::unique_ptr<Frontend>& Installed() {
    static std::unique_ptr<Frontend> frontend;
    return frontend;
}

void RestoreAtExit() {
    if (Installed()) {
        Installed()->Restore();
    }
}

} // namespace

void InstallFrontend(std::unique_ptr<Frontend> frontend) {
    // The slot exists before the exit handler is registered, so it is destroyed only after the
    // handler has restored what the frontend changed.
    std::unique_ptr<Frontend>& slot = Installed();
    static bool registered = false;
    if (!registered) {
        std::atexit(RestoreAtExit);
        registered = true;
    }
    slot = std::move(frontend);
}

Frontend& CurrentFrontend() {
    if (!Installed()) {
        Installed() = std::make_unique<NullFrontend>();
    }
    return *Installed();
}

} // namespace platform

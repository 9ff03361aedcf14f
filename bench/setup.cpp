// What every benchmark of the system needs first: the shipped mesh loaded and a clock to read.
#include "bench/setup.h"

#include "app/overlay.h"
#include "platform/pc/frontend.h"
#include "tests/support/shipped_turn.h"

#include <memory>

namespace bench {

namespace {

// The demo as it runs on a machine: the real time of day, no key ever waiting.
class BenchFrontend final : public platform::Frontend {
public:
    void EnterGraphicsMode() override {}
    void EnterTextMode() override {}
    bool PollKeystroke() override {
        return false;
    }
    platform::DosTime TimeOfDay() override {
        return platform::LocalTimeOfDay();
    }
    void Restore() override {}
};

} // namespace

void SetUpSystem() {
    static const bool done = [] {
        support::ShippedTurn();
        platform::InstallFrontend(std::make_unique<BenchFrontend>());
        app::StartOverlay();
        return true;
    }();
    (void)done;
}

} // namespace bench

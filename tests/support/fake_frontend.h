// A frontend for unit tests: a clock the test sets and a keyboard that never has a key.
#pragma once

#include "platform/pc/frontend.h"

namespace support {

class FakeFrontend final : public platform::Frontend {
public:
    // The time of day every later reading gives, until the next SetTime.
    void SetTime(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths = 0) {
        time_ = {hour, minute, second, hundredths};
    }

    // How often the clock has been read since the frontend was installed.
    int Readings() const {
        return readings_;
    }

    void EnterGraphicsMode() override {}
    void EnterTextMode() override {}
    bool PollKeystroke() override {
        return false;
    }
    platform::DosTime TimeOfDay() override {
        ++readings_;
        return time_;
    }
    void Restore() override {}

private:
    platform::DosTime time_{12, 0, 0, 0};
    int readings_ = 0;
};

// Installs a fresh FakeFrontend, reading 12:00:00.00, as the stand-in PC's frontend; it stays the
// frontend until the next install. The stand-in PC owns it.
FakeFrontend& InstallFakeFrontend();

} // namespace support

// What a frontend of the stand-in PC does: show the picture, be the keyboard, keep the time.
//
// Only the platform layer sees this interface. The frontend is chosen once at start-up; the
// BIOS, DOS and port calls of pc.h forward to it where the answer depends on where the picture
// goes.
#pragma once

#include "platform/pc/pc.h"

#include <memory>

namespace platform {

class Frontend {
public:
    virtual ~Frontend() = default;

    // The BIOS switched to mode 13h (video memory cleared, default palette loaded) or back to
    // text mode 3. A window opens and closes here; a terminal enters and leaves its alternate
    // screen.
    virtual void EnterGraphicsMode() = 0;
    virtual void EnterTextMode() = 0;

    // The driver's once-per-frame poll, after the frame is in video memory: show it if the display
    // is due a refresh, and answer whether a keystroke is waiting, without consuming it.
    virtual bool PollKeystroke() = 0;

    // The time of day. Frontends on the real clock use LocalTimeOfDay(); the recorder simulates it.
    virtual DosTime TimeOfDay() = 0;

    // The process is ending (normally, through a fatal error or a signal): put back whatever the
    // frontend changed. Must be safe to call more than once.
    virtual void Restore() = 0;
};

// The host's local time of day.
DosTime LocalTimeOfDay();

// The simulated clock of the recorder (and of the page when its tests ask for it), as it reads
// while frame n is drawn: 12:00:00.00 plus n/fps seconds, cut to whole hundredths, wrapping at
// midnight. Before the first frame it reads frame 0.
DosTime SimulatedTimeOfDay(uint64_t frame, uint32_t framesPerSecond);

// The frontend that the stand-in PC forwards to; installed once at start-up.
void InstallFrontend(std::unique_ptr<Frontend> frontend);
Frontend& CurrentFrontend();

} // namespace platform

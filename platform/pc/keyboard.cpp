// The BIOS keyboard poll, forwarded to the frontend: it keeps the pace of a slower machine and
// reports a request to stop as a keystroke.
#include "platform/pc/frame_pace.h"
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"
#include "platform/pc/stop_request.h"

namespace platform {

bool BiosKeystrokeWaiting() {
    HoldFrame();
    const bool waiting = CurrentFrontend().PollKeystroke();
    return waiting || StopSignal() != 0;
}

} // namespace platform

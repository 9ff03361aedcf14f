// The language runtime's start in WebAssembly: nothing to set, nothing to catch.
#include "platform/pc/runtime_start.h"

namespace platform {

// There is no x87 here: the system's extended arithmetic is the emulation, which always keeps
// 64 bits and rounds to nearest with ties to even.
void StartRuntime() {}

// A page has no SIGINT or SIGTERM; closing it simply ends everything.
void CatchStopSignals() {}

} // namespace platform

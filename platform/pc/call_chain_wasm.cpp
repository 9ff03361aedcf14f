// The chain of routines still active, in WebAssembly: not to be had.
#include "platform/pc/call_chain.h"

namespace platform {

// WebAssembly keeps its return addresses out of reach of the program, on a stack of its own, so
// there are no frames to walk and the report has no traceback lines.
size_t ActiveReturnAddresses(const void*, const void**, size_t) {
    return 0;
}

} // namespace platform

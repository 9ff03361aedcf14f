// The chain of routines still active, for the fatal-error report's traceback.
#pragma once

#include <cstddef>

namespace platform {

// Fills returns with the code addresses to which the active routines return, nearest first: the
// first is where the caller of the routine whose frame pointer is `frame` (its
// __builtin_frame_address(0)) returns to, the next where that routine's caller returns, and so on.
// The walk follows the frame pointers that every routine of the program keeps. It ends after the
// first address that is not program code (the entry routine's return into the start-up code),
// when returns is full, or where the chain leaves the stack or stops climbing it, so a routine
// without a frame pointer ends the traceback instead of misleading it. Returns the count filled.
size_t ActiveReturnAddresses(const void* frame, const void** returns, size_t capacity);

} // namespace platform

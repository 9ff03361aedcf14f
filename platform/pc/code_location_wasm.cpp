// Code locations for the fatal-error report in WebAssembly: offsets into the module's code.
#include "platform/pc/pc.h"

#include <cstdint>

namespace platform {

// The runtime gives a return address as its byte offset in the .wasm file, which is already the
// location a disassembly of the module shows, so it is written as it is.
uint32_t CodeOffset(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

bool IsProgramCode(const void* address) {
    return address != nullptr;
}

} // namespace platform

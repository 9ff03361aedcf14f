// The fatal-error stop of the whole system: a report on standard output and the exit status.
#pragma once

#include <cstdint>

namespace app {

// Ends the program, doing nothing more of it: writes to standard output, each line ended by CR
// LF, "Runtime error <number> at 0x<location>", "  0x<location>", then one line "  0x<address>"
// for every routine still active, nearest first, each the code location to which that routine
// returns, beginning with the routine that called RuntimeError and ending after the program's
// entry routine returns into the start-up code (at most 9 lines when standard output is a device,
// 257 otherwise), then an empty line. Every open file is closed and the process ends with exit
// status number mod 256. Locations are eight upper-case hexadecimal digits: code offsets from the
// load address of the module that holds them (platform::CodeOffset).
[[noreturn]] void RuntimeError(uint16_t number, uint32_t location);

// RuntimeError for a test that failed in the calling routine, at the location just after the
// test: the return address of this call, which the routine makes only when its test fails.
// The test's line in the source is not reported; it keeps the calls of different tests apart,
// since the compiler would otherwise merge calls that look alike into one, and the tests would
// share one location.
[[noreturn]] void RuntimeErrorAtTest(uint16_t number, uint32_t testLine = __builtin_LINE());

} // namespace app

// The language runtime's start: the floating-point unit in extended precision, and the signals
// that end a run through the normal shut-down.
#include "platform/pc/runtime_start.h"

#include "platform/pc/keyboard.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// The x87 control word: bits 8-9 select the precision (11 = 64-bit significand), bits 10-11 the
// rounding (00 = to nearest, ties to even).
constexpr uint16_t PrecisionMask = 0x0300;
constexpr uint16_t ExtendedPrecision = 0x0300;
constexpr uint16_t RoundingMask = 0x0C00;
constexpr uint16_t RoundToNearest = 0x0000;

uint16_t ReadFpuControlWord() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void WriteFpuControlWord(uint16_t word) {
    asm volatile("fldcw %0" : : "m"(word));
}

void OnStopSignal(int signal) {
    RequestStop(signal);
}

} // namespace

// SIGINT and SIGTERM end the run the way a keystroke does: text mode, the mesh file closed,
// exit status 0.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void StartRuntime() {
    uint16_t word = ReadFpuControlWord();
    word = static_cast<uint16_t>((word & ~(PrecisionMask | RoundingMask)) | ExtendedPrecision |
                                 RoundToNearest);
    WriteFpuControlWord(word);
    const uint16_t check = ReadFpuControlWord();
    if ((check & PrecisionMask) != ExtendedPrecision || (check & RoundingMask) != RoundToNearest) {
        std::fputs("kalidrome: the floating-point unit refused extended precision\n", stderr);
        std::abort();
    }
}

} // namespace platform

// The language runtime's start: the floating-point unit in extended precision, and the signals
// that end a run through the normal shut-down.
#include "platform/pc/runtime_start.h"

#include "platform/pc/stop_request.h"
#include "platform/pc/program_name.h"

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

// SIGINT, SIGTERM and SIGHUP end the run the way a keystroke does: text mode, the mesh file
// closed, exit status 0, whatever the frontend. A hang-up is the terminal or the session going
// away: a request to stop like the other two, to be ended cleanly rather than by the default
// action, which would skip the shut-down and, in a window or headless, give another status than
// in a terminal. A hang-up the process was started with ignored (nohup) stays ignored.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction before {};
    if (sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }
}

void StartRuntime() {
    uint16_t word = ReadFpuControlWord();
    word = static_cast<uint16_t>((word & ~(PrecisionMask | RoundingMask)) | ExtendedPrecision |
                                 RoundToNearest);
    WriteFpuControlWord(word);
    const uint16_t check = ReadFpuControlWord();
    if ((check & PrecisionMask) != ExtendedPrecision || (check & RoundingMask) != RoundToNearest) {
        std::fprintf(stderr, "%s: the floating-point unit refused extended precision\n",
                     ProgramName());
        std::abort();
    }
}

} // namespace platform

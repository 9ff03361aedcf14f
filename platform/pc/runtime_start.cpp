// The language runtime's start: the floating-point unit in extended precision, and the signals
// that end a run through the normal shut-down.
#include "platform/pc/runtime_start.h"

#include "platform/pc/stop_request.h"
#include "platform/pc/program_name.h"

#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

#if defined(__x86_64__) || defined(__i386__)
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

// The x87 computes every extended value with a 64-bit significand, rounding to nearest.
bool SetUpFpu() {
    uint16_t word = ReadFpuControlWord();
    word = static_cast<uint16_t>((word & ~(PrecisionMask | RoundingMask)) | ExtendedPrecision |
                                 RoundToNearest);
    WriteFpuControlWord(word);
    const uint16_t check = ReadFpuControlWord();
    return (check & PrecisionMask) == ExtendedPrecision && (check & RoundingMask) == RoundToNearest;
}
#elif defined(__aarch64__)
// The floating-point control register: bits 22-23 select the rounding (00 = to nearest, ties to
// even), bit 24 flushes subnormal values to zero. The extended arithmetic is the emulation here,
// on integers, but the shading's doubles are the processor's: they must round to nearest and keep
// their subnormals, as SSE2 does on x86-64.
constexpr uint64_t RoundingMask = uint64_t{3} << 22;
constexpr uint64_t FlushToZero = uint64_t{1} << 24;

bool SetUpFpu() {
    uint64_t word = 0;
    asm volatile("mrs %0, fpcr" : "=r"(word));
    word &= ~(RoundingMask | FlushToZero);
    asm volatile("msr fpcr, %0" : : "r"(word));
    uint64_t check = 0;
    asm volatile("mrs %0, fpcr" : "=r"(check));
    return (check & (RoundingMask | FlushToZero)) == 0;
}
#else
// Elsewhere the standard library's rounding mode is all there is to set; the extended
// arithmetic is the emulation, which always keeps 64 bits and rounds to nearest.
bool SetUpFpu() {
    return std::fesetround(FE_TONEAREST) == 0 && std::fegetround() == FE_TONEAREST;
}
#endif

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
    if (!SetUpFpu()) {
        std::fprintf(stderr, "%s: the floating-point unit refused the settings the picture needs\n",
                     ProgramName());
        std::abort();
    }
}

} // namespace platform

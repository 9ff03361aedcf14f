// Bringing up the stand-in PC: the floating-point unit, the frontend, the pace and the signals.
#include "platform/startup.h"

#include "platform/frontends.h"
#include "platform/services.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace platform {

// Counts significand bits: a long double of 53 or 113 bits stops the build here.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format");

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

// Never returning is what lets ChooseFrontend end on this call without a return value.
[[noreturn]] void StopWithMessage(const char* message, const char* value) {
    std::fprintf(stderr, "kalidrome: %s%s\n", message, value);
    std::exit(1);
}

// An empty variable names no display, as unset.
bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A non-empty KALIDROME_VIDEO decides alone; unset or empty, the choice falls to a display, then a
// terminal on both standard input and output, then headless.
std::unique_ptr<Frontend> ChooseFrontend() {
    const char* setting = std::getenv("KALIDROME_VIDEO");
    std::string_view video = setting != nullptr ? setting : "";
    if (video.empty()) {
        const bool display = IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
        if (display) {
            video = "window";
        } else if (isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1) {
            video = "terminal";
        } else {
            video = "headless";
        }
    }
    if (video == "window") {
        return MakeWindowFrontend();
    }
    if (video == "terminal") {
        return MakeTerminalFrontend();
    }
    if (video == "headless") {
        return MakeHeadlessFrontend();
    }
    // Only a non-empty setting gets here, since each fallback above matches a branch, so setting
    // is not null.
    StopWithMessage("KALIDROME_VIDEO must be window, terminal or headless, not ", setting);
}

// Gives 0 when the variable is unset or empty, a value no accepted setting can produce.
uint32_t ChooseFrameRateLimit() {
    const char* setting = std::getenv("KALIDROME_FPS");
    if (setting == nullptr || *setting == '\0') {
        return 0;
    }
    char* end = nullptr;
    const unsigned long fps = std::strtoul(setting, &end, 10);
    // strtoul alone would skip leading blanks and take a sign, hence the test of the first
    // character. "60fps" fails because parsing stops at the f, and an overflowing number comes
    // back as ULONG_MAX, above the limit. What passes fits uint32_t.
    if (*end != '\0' || setting[0] < '1' || setting[0] > '9' || fps > 1'000'000) {
        StopWithMessage("KALIDROME_FPS must be a whole number of frames a second from 1 to "
                        "1000000, not ",
                        setting);
    }
    return static_cast<uint32_t>(fps);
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
    // SA_RESTART resumes many interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void StartRuntime() {
    uint16_t word = ReadFpuControlWord();
    // Only bits 8 to 11 change, so the exception masks stay: 0x027F is cleared to 0x007F and
    // becomes 0x037F.
    word = static_cast<uint16_t>((word & ~(PrecisionMask | RoundingMask)) | ExtendedPrecision |
                                 RoundToNearest);
    WriteFpuControlWord(word);
    // Read back to confirm that the unit holds both fields.
    const uint16_t check = ReadFpuControlWord();
    if ((check & PrecisionMask) != ExtendedPrecision || (check & RoundingMask) != RoundToNearest) {
        std::fputs("kalidrome: the floating-point unit refused extended precision\n", stderr);
        std::abort();
    }
}

void StartPC() {
    StartRuntime();
    // Read before the frontend is made, so a bad rate exits with no frontend built. The signal
    // handlers come last, once the frontend is installed.
    const uint32_t fps = ChooseFrameRateLimit();
    InstallFrontend(ChooseFrontend());
    LimitFrameRate(fps);
    CatchStopSignals();
}

} // namespace platform

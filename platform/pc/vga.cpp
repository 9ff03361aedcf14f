// The VGA card of the stand-in PC: the palette DAC, the input status port and the mode switch.
#include "platform/pc/vga.h"

#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <chrono>
#include <cstring>

namespace platform {

namespace {

PortMonitor Monitor = nullptr;

DacPalette Dac{};
uint8_t DacWriteIndex = 0;
int DacComponent = 0; // 0 red, 1 green, 2 blue: the next data write's component

void WriteDacData(uint8_t value) {
    // The DAC keeps six bits of each component.
    const uint8_t v = static_cast<uint8_t>(value & 0x3F);
    DacEntry& entry = Dac[DacWriteIndex];
    if (DacComponent == 0) {
        entry.Red = v;
    } else if (DacComponent == 1) {
        entry.Green = v;
    } else {
        entry.Blue = v;
    }
    // After blue the DAC moves on to the next entry by itself, wrapping from 255 to 0.
    if (++DacComponent == 3) {
        DacComponent = 0;
        DacWriteIndex = static_cast<uint8_t>(DacWriteIndex + 1);
    }
}

// The simulated display refreshes 70 times a second, as the VGA does in mode 13h: 449 scan lines a
// refresh, of which the last 49 are the vertical retrace the status port reports.
constexpr std::chrono::nanoseconds RefreshPeriod{1'000'000'000 / 70};
constexpr int LinesPerRefresh = 449;
constexpr int VisibleLines = 400;

// The time since the card first reported its status, which fixes the phase of the refreshes.
std::chrono::nanoseconds SinceStart() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::steady_clock::now() - start;
}

} // namespace

bool InVerticalRetrace(std::chrono::nanoseconds sinceStart) {
    const auto intoRefresh = sinceStart % RefreshPeriod;
    return intoRefresh * LinesPerRefresh >= RefreshPeriod * VisibleLines;
}

const uint8_t* VideoMemory() {
    return PhysicalAddress(VideoMemoryAddress);
}

const DacPalette& CurrentPalette() {
    return Dac;
}

void AttachPortMonitor(PortMonitor monitor) {
    Monitor = monitor;
}

void OutPort(uint16_t port, uint8_t value) {
    if (Monitor != nullptr) {
        Monitor(port, value);
    }
    if (port == DacWriteIndexPort) {
        DacWriteIndex = value;
        DacComponent = 0;
    } else if (port == DacDataPort) {
        WriteDacData(value);
    }
}

uint8_t InPort(uint16_t port) {
    if (port == InputStatusPort) {
        return InVerticalRetrace(SinceStart()) ? VerticalRetraceBit : 0;
    }
    return 0xFF;
}

void BiosSetVideoMode(uint8_t mode) {
    if (mode == 0x13) {
        std::memset(PhysicalAddress(VideoMemoryAddress), 0, VideoMemorySize);
        Dac = DefaultPalette();
        DacWriteIndex = 0;
        DacComponent = 0;
        CurrentFrontend().EnterGraphicsMode();
    } else if (mode == 0x03) {
        CurrentFrontend().EnterTextMode();
    }
    // The stand-in card has no other modes; the BIOS ignores a request for one.
}

} // namespace platform

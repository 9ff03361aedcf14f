// The stand-in PC's physical memory: the first megabyte and the 64 KiB above it.
#include "platform/pc/pc.h"
#include "platform/pc/program_name.h"
#include "platform/pc/rom_font.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// One image of the whole address range the system can reach, so every computed glyph address and
// every byte of video memory is memory we own. Everything but the ROM character set starts as 0:
// the one image has static storage, which is zero before any constructor runs, so Bytes has no
// initialiser of its own (one would clear the whole megabyte again at every start, touching
// some 270 pages that a short run never uses).
struct MemoryImage {
    std::array<uint8_t, PhysicalMemorySize> Bytes;

    MemoryImage() {
        static_assert(RomFontAddress + sizeof(RomFont) <= PhysicalMemorySize);
        std::memcpy(&Bytes[RomFontAddress], RomFont, sizeof(RomFont));
    }
};

MemoryImage Memory;

} // namespace

uint8_t* PhysicalAddress(uint32_t address) {
    if (address >= PhysicalMemorySize) {
        std::fprintf(stderr, "%s: physical address %06Xh is beyond the stand-in PC\n",
                     ProgramName(), static_cast<unsigned>(address));
        std::abort();
    }
    return &Memory.Bytes[address];
}

} // namespace platform

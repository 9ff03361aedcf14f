// The stand-in PC: the BIOS, VGA, DOS and runtime services that the system calls, and nothing more.
//
// The rest of the system talks to this header exactly as it would talk to the PC it was designed
// for: by physical address, by I/O port, by BIOS and DOS function. Which frontend shows the
// picture (a window, a terminal, nothing, a recorder) is decided here at start-up and is invisible
// to every caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Physical memory. The stand-in PC owns the first megabyte and the 64 KiB just above it: the ROM
// character set's table starts at 0FFA6Eh, so the computed glyph addresses of codes 128..255 run
// past 1 MiB, and every one of them must still be memory we own.
constexpr uint32_t VideoMemoryAddress = 0xA0000;
constexpr uint32_t VideoMemorySize = 0x10000;
constexpr uint32_t RomFontAddress = 0xFFA6E;
constexpr uint32_t PhysicalMemorySize = 0x110000;

// The byte at a physical address below PhysicalMemorySize. Callers may address a run of bytes from
// the returned pointer as long as the run stays below PhysicalMemorySize.
uint8_t* PhysicalAddress(uint32_t address);

// I/O ports. The VGA's DAC write index (3C8h) and data (3C9h) ports and its input status port
// (3DAh) are the ones the system uses; other ports read as FFh and ignore writes.
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;
constexpr uint16_t InputStatusPort = 0x3DA;
constexpr uint8_t VerticalRetraceBit = 0x08;

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);

// BIOS video service, set video mode (int 10h, function 00h). Mode 13h clears video memory and
// loads the VGA's default palette; mode 3 returns to text. Called by the raster layer's SetMode.
void BiosSetVideoMode(uint8_t mode);

// BIOS keyboard service, check for keystroke (int 16h, function 11h): is a keystroke waiting? The
// keystroke is never consumed. The driver asks once after every frame, so this call is also the
// stand-in PC's heartbeat: frontends show video memory, the recorder captures the frame, and a
// slower machine (KALIDROME_FPS) holds the frame here.
bool BiosKeystrokeWaiting();

// DOS get time (int 21h, function 2Ch): the time of day.
struct DosTime {
    uint8_t Hour;       // 0..23
    uint8_t Minute;     // 0..59
    uint8_t Second;     // 0..59
    uint8_t Hundredths; // 0..99
};
DosTime DosGetTime();

// DOS error numbers, as the file services return them; the host's failures keep DOS numbering
// where it has one, otherwise the host's own error number.
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosNoHandleFree = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidHandle = 6;
constexpr uint16_t DosNotEnoughMemory = 8;
constexpr uint16_t DosWriteProtected = 19;
constexpr uint16_t DosDriveNotReady = 21;
constexpr uint16_t DosReadFault = 30;

// DOS file services. Each returns a DOS error number, 0 for success.
uint16_t DosOpenReadOnly(const char* name, uint16_t& handle);
uint16_t DosRead(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& bytesRead);
uint16_t DosClose(uint16_t handle);

// Standard output, for the fatal-error report.
void WriteStandardOutput(const char* text, size_t length);
bool StandardOutputIsDevice();

// Code locations for the fatal-error report. A location is a code address written as its offset
// from the load address of the module that holds it, so a report reads the same on every run and
// `addr2line -e` resolves it.
uint32_t CodeOffset(const void* address);
bool IsProgramCode(const void* address);

// Ends the process: every open file is closed, the display and the terminal are left as the
// frontend found them, and the process exits with the status. A test harness may replace the final
// exit with a handler of its own (the fuzz target returns to its caller this way); the handler must
// not return.
[[noreturn]] void ExitProcess(uint8_t status);
using ExitHandler = void (*)(uint8_t status);
void SetExitHandler(ExitHandler handler);

} // namespace platform

// Handing kitty the picture's pixels on this machine, through shared memory or a temporary file,
// and removing what is left of them on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// How kitty's graphics get their pixels: in the escape codes themselves (any terminal, on any
// machine), or as the name of a POSIX shared memory object or of a temporary file that the
// terminal reads and then removes (one on this machine only).
enum class KittyMedium { Direct, SharedMemory, TemporaryFile };

// What tells the terminal which medium a transmission uses (the key t's value).
std::string_view KittyMediumKey(KittyMedium medium);

// The pixels handed over are kept in one of these at a time; the probes, of the terminal's
// reading of each medium, in the others.
enum class KittyHandover { Picture, SharedMemoryProbe, FileProbe };

// Makes a new object of the medium (SharedMemory or TemporaryFile) holding bytes, readable by the
// user alone, in place of the handover's last (which must be gone: KittyHandoverGone), and puts
// the base64 of its name, as the escape code carries it, in payload. Shared memory is named
// /kalidrome-tty-graphics-protocol-PID-N; a file is that in TMPDIR (an absolute one) or /tmp, as
// the terminal removes only files in a temporary folder whose names say
// tty-graphics-protocol. False, with nothing left behind, when it cannot be made.
bool HandOverToKitty(KittyHandover handover, KittyMedium medium, const uint8_t* bytes, size_t size,
                     std::string& payload);

// Whether the handover's object is gone: the terminal has read and removed it, it was removed
// here, or there never was one.
bool KittyHandoverGone(KittyHandover handover);

// Removes the handover's object, if it is still there.
void RemoveKittyHandover(KittyHandover handover);

// Removes every object still there. Async-signal-safe (unlink only, on names made in advance),
// for every way out, a signal's too.
void RemoveAllKittyHandovers();

} // namespace platform

// The DOS file handles the program has open, for the process's end, and the last open that failed.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The last DosOpenReadOnly that failed: the name it was asked for and the DOS error it returned,
// for a word to the user once the program's own report is out. Error 0 while none has failed.
struct FailedOpen {
    std::string Name;
    uint16_t Error = 0;
};
const FailedOpen& LastFailedOpen();

// Closes every handle that DosOpenReadOnly opened and DosClose has not closed. ExitProcess calls
// it, as DOS closes a terminating program's files.
void CloseAllDosFiles();

} // namespace platform

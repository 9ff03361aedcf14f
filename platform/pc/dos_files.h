// The DOS file handles the program has open, for the process's end.
#pragma once

namespace platform {

// Closes every handle that DosOpenReadOnly opened and DosClose has not closed. ExitProcess calls
// it, as DOS closes a terminating program's files.
void CloseAllDosFiles();

} // namespace platform

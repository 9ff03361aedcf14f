// Ending the process: files closed, the frontend restored, the exit status handed on.
#include "platform/pc/dos_files.h"
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <cstdlib>

namespace platform {

namespace {

ExitHandler Handler = nullptr;

} // namespace

void SetExitHandler(ExitHandler handler) {
    Handler = handler;
}

void ExitProcess(uint8_t status) {
    CloseAllDosFiles();
    CurrentFrontend().Restore();
    if (Handler != nullptr) {
        Handler(status);
    }
    std::exit(status);
}

} // namespace platform

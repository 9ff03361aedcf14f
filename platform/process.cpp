// Ending the process: files closed, the frontend restored, the exit status handed on.
#include "platform/dos_files.h"
#include "platform/frontend.h"
#include "platform/pc.h"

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

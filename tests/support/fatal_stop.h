// Running code that may end the process, in the test's own process: the exit comes back here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace support {

struct StopOutcome {
    // Whether the body ended the process through platform::ExitProcess.
    bool Stopped = false;
    uint8_t Status = 0;
    // Everything written to file descriptor 1 while the body ran.
    std::string Stdout;
};

// Where file descriptor 1 points while the body runs: a file, or a terminal (a pseudo-terminal
// in raw mode, so the bytes arrive as written) for code that asks whether it writes to a device.
enum class StdoutTarget { File, Terminal };

// Runs the body with standard output captured and platform::ExitProcess's final exit replaced by
// a return to here. The frames the stop leaves are unwound, so the body must hold no state that
// an exception cannot pass through.
StopOutcome RunCatchingExit(const std::function<void()>& body,
                            StdoutTarget target = StdoutTarget::File);

} // namespace support

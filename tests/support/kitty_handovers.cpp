// What this process handed kitty through shared memory or a temporary file and left behind.
#include "tests/support/kitty_handovers.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace support {

std::vector<std::string> KittyHandoversLeftBehind() {
    const std::string stem = "kalidrome-tty-graphics-protocol-" + std::to_string(getpid()) + "-";
    std::vector<std::string> found;
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& folder :
         {std::string("/dev/shm"), std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp")}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename().string().starts_with(stem)) {
                found.push_back(entry.path().string());
            }
        }
    }
    return found;
}

} // namespace support

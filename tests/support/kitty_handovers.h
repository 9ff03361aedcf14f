// What this process handed kitty through shared memory or a temporary file and left behind.
#pragma once

#include <string>
#include <vector>

namespace support {

// The paths of this process's objects still in /dev/shm or the temporary folder.
std::vector<std::string> KittyHandoversLeftBehind();

} // namespace support

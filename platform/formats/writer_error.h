// How the file writers tell their caller why a write failed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Puts text into *error when the caller asked for a reason (error is not null).
inline void SetError(std::string* error, std::string_view text) {
    if (error != nullptr) {
        *error = text;
    }
}

} // namespace platform

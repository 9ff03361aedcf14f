// Base64, the alphabet kitty's graphics protocol carries its payloads in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Appends count bytes as base64, padded with '=' to a whole group of four digits.
void AppendBase64(std::string& out, const uint8_t* bytes, size_t count);

} // namespace platform

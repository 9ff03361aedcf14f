// Unpacking a zlib stream, for the tests that read back what an encoder packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace support {

// The bytes packed holds, when it is one whole zlib stream of at most limit bytes.
std::optional<std::vector<uint8_t>> Inflate(const std::vector<uint8_t>& packed, size_t limit);

} // namespace support

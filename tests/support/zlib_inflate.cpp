// Unpacking a zlib stream, for the tests that read back what an encoder packed.
#include "tests/support/zlib_inflate.h"

#include <zlib.h>

namespace support {

std::optional<std::vector<uint8_t>> Inflate(const std::vector<uint8_t>& packed, size_t limit) {
    std::vector<uint8_t> bytes(limit + 1);
    uLongf size = static_cast<uLongf>(bytes.size());
    if (uncompress(bytes.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        size > limit) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

} // namespace support

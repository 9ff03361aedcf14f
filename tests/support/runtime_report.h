// Reading back a fatal-error report: its number, its location and its traceback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct RuntimeReport {
    uint32_t Number = 0;
    uint32_t Location = 0;
    // The code locations of the traceback lines, nearest routine first.
    std::vector<uint32_t> Traceback;
};

// The report when the text is exactly one: "Runtime error N at 0xXXXXXXXX", "  0xXXXXXXXX" with
// the same location, one or more traceback lines "  0xXXXXXXXX", and an empty line, every line
// ended by CR LF, the number in decimal without leading zeros and every location in eight
// upper-case hexadecimal digits. Nothing when the text is anything else.
std::optional<RuntimeReport> ParseRuntimeReport(const std::string& text);

} // namespace support

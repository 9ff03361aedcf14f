// Reading back a fatal-error report: its number, its location and its traceback.
#include "tests/support/runtime_report.h"

#include <string_view>

namespace support {

namespace {

// Eight upper-case hexadecimal digits.
std::optional<uint32_t> ParseHex8(std::string_view digits) {
    // The length test also bounds the result: eight digits of four bits fill the 32-bit value
    // exactly, so the shifts below lose nothing.
    if (digits.size() != 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits: "0000001A" is 1 after the seventh digit
        // and 1 * 16 + 10 = 26 after the last.
        value = value << 4 | digit;
    }
    return value;
}

std::optional<uint32_t> ParseDecimal(std::string_view digits) {
    // Five digits at most keep the value under 100000, so it cannot overflow. "0" passes, while
    // "07" and the empty string do not.
    if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

std::optional<uint32_t> ParseLocationLine(std::string_view line) {
    if (!line.starts_with("  0x")) {
        return std::nullopt;
    }
    return ParseHex8(line.substr(4));
}

} // namespace

std::optional<RuntimeReport> ParseRuntimeReport(const std::string& text) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    // The number, the repeated location, one traceback line and the closing empty line make four.
    // The text must therefore end in two CR LF pairs in a row.
    if (lines.size() < 4 || !lines.back().empty()) {
        return std::nullopt;
    }
    constexpr std::string_view Start = "Runtime error ";
    constexpr std::string_view At = " at 0x";
    const std::string_view first = lines[0];
    const size_t at = first.find(At);
    if (!first.starts_with(Start) || at == std::string_view::npos) {
        return std::nullopt;
    }
    // When the number is missing, At is found on the last space of Start and the length wraps
    // round to a huge one. The substring is then the rest of the line, whose first letter
    // ParseDecimal refuses.
    const auto number = ParseDecimal(first.substr(Start.size(), at - Start.size()));
    const auto location = ParseHex8(first.substr(at + At.size()));
    const auto repeated = ParseLocationLine(lines[1]);
    // location is known to hold a value once the last comparison runs, so a second line that did
    // not parse counts as different.
    if (!number || !location || repeated != location) {
        return std::nullopt;
    }
    RuntimeReport report{*number, *location, {}};
    // The bound leaves out the last line, already known to be empty.
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const auto traced = ParseLocationLine(lines[i]);
        if (!traced) {
            return std::nullopt;
        }
        report.Traceback.push_back(*traced);
    }
    return report;
}

} // namespace support

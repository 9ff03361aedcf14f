// Reading the frame digests that kalidrome-record --digests writes, one line per frame.
#include "tests/support/digest_list.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace support {

namespace {

// Shared by reader and writer: 16 hex digits are exactly 64 bits, so a digest of this length
// always fits a uint64_t.
constexpr size_t DigestDigits = 16;

bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Parses the whole of text as a number in the base, digits only (no sign, no prefix).
bool ParseWhole(std::string_view text, uint64_t& value, int base) {
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value, base);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and fails
    // only on stop == end. A number beyond 64 bits fails through problem.
    return problem == std::errc{} && stop == end;
}

bool ParseLine(std::string_view line, uint64_t expectedFrame, uint64_t& digest) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    const std::string_view number = line.substr(0, space);
    const std::string_view hex = line.substr(space + 1);
    uint64_t frame = 0;
    // The leading-zero test keeps one spelling per frame: "07" would parse as 7 but is refused,
    // while a lone "0" passes.
    if (!ParseWhole(number, frame, 10) || frame != expectedFrame ||
        (number.size() > 1 && number.front() == '0')) {
        return false;
    }
    if (hex.size() != DigestDigits) {
        return false;
    }
    // Checked digit by digit first, as from_chars in base 16 would also take upper-case letters.
    for (const char c : hex) {
        if (!IsLowerHex(c)) {
            return false;
        }
    }
    return ParseWhole(hex, digest, 16);
}

} // namespace

bool ParseDigestList(std::string_view text, std::vector<uint64_t>& digests, std::string* error) {
    digests.clear();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        uint64_t digest = 0;
        if (end == std::string_view::npos || !ParseLine(line, digests.size(), digest)) {
            if (error != nullptr) {
                *error = "line " + std::to_string(digests.size() + 1) + " is not \"" +
                         std::to_string(digests.size()) + " <16 hex digits>\" ended by LF: \"" +
                         std::string(line) + "\"";
            }
            return false;
        }
        digests.push_back(digest);
        text.remove_prefix(end + 1);
    }
    return true;
}

std::string DigestText(uint64_t digest) {
    char text[DigestDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

} // namespace support

// Reading the frame digests that kalidrome-record --digests writes, one line per frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Reads lines "n digest", n counting up from 0 in decimal, a single space, then the digest as
// 16 lower-case hex digits, every line ended by LF. Returns false, with the first line that breaks
// the form in *error when given, and leaves digests holding the lines read before it.
bool ParseDigestList(std::string_view text, std::vector<uint64_t>& digests,
                     std::string* error = nullptr);

// A digest as the recorder writes it: 16 lower-case hex digits.
std::string DigestText(uint64_t digest);

} // namespace support

// Base64, the alphabet kitty's graphics protocol carries its payloads in.
#include "platform/frontends/terminal/base64.h"

namespace platform {

namespace {

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// Appends to out without clearing it. A single byte 0x4D becomes "TQ==": its top six bits give 19,
// the other two, shifted up, give 16.
void AppendBase64(std::string& out, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Three bytes fill 24 bits, so the top digit needs no mask to stay within 0 to 63.
        const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        out.push_back(Base64Digits[v >> 18]);
        out.push_back(Base64Digits[v >> 12 & 63]);
        out.push_back(Base64Digits[v >> 6 & 63]);
        out.push_back(Base64Digits[v & 63]);
    }
    // One or two bytes remain; the missing ones count as zero bits, and '=' replaces each digit
    // that would hold none of the input.
    if (i < count) {
        const uint32_t v =
            uint32_t{bytes[i]} << 16 | (i + 1 < count ? uint32_t{bytes[i + 1]} << 8 : 0);
        out.push_back(Base64Digits[v >> 18]);
        out.push_back(Base64Digits[v >> 12 & 63]);
        out.push_back(i + 1 < count ? Base64Digits[v >> 6 & 63] : '=');
        out.push_back('=');
    }
}

} // namespace platform

// The short string the system's texts travel in: at most 255 characters with an explicit length.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace raster {

// A Pascal-style string: a length byte and room for 255 characters, nothing allocated, copied
// whole when passed by value. Whatever would take it beyond 255 characters keeps the first 255.
// Characters are codes 0..255, and a character 0 is a character like any other.
class ShortString {
public:
    static constexpr int Capacity = 255;

    constexpr ShortString() = default;

    // The first 255 characters of text.
    constexpr ShortString(std::string_view text) {
        Append(text);
    }
    constexpr ShortString(const char* text) : ShortString(std::string_view(text)) {}

    constexpr int Length() const {
        return length_;
    }

    // Character i, counted from 0; i must be below Length().
    constexpr uint8_t At(int i) const {
        return static_cast<uint8_t>(chars_[static_cast<size_t>(i)]);
    }

    constexpr std::string_view View() const {
        return {chars_.data(), length_};
    }

    constexpr void Append(char c) {
        if (length_ < Capacity) {
            chars_[length_] = c;
            ++length_;
        }
    }

    constexpr void Append(std::string_view text) {
        for (const char c : text) {
            Append(c);
        }
    }

    friend constexpr bool operator==(const ShortString& a, const ShortString& b) {
        return a.View() == b.View();
    }

private:
    std::array<char, Capacity> chars_{};
    uint8_t length_ = 0;
};

} // namespace raster

// The syntax and the values of the number tokens of the mesh file.
#include "app/number_token.h"

namespace app {

namespace {

using x87::Extended;

constexpr Extended Ten{10};

constexpr uint32_t NoDigit = 0xFF;

uint32_t DigitValue(char c, uint32_t base) {
    uint32_t digit = NoDigit;
    if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
    }
    return digit < base ? digit : NoDigit;
}

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of a "$" or "%" token as a 32-bit pattern; leading zeros do not count towards the
// limit of significant digits.
bool ConvertPattern(std::string_view digits, uint32_t base, int shift, int maxSignificant,
                    uint32_t& pattern) {
    if (digits.empty()) {
        return false;
    }
    int significant = 0;
    pattern = 0;
    for (const char c : digits) {
        const uint32_t digit = DigitValue(c, base);
        if (digit == NoDigit) {
            return false;
        }
        if (significant > 0 || digit != 0) {
            ++significant;
        }
        if (significant > maxSignificant) {
            return false;
        }
        pattern = (pattern << shift) | digit;
    }
    return true;
}

// The magnitude of a decimal token, refused as soon as it passes 2^31, the largest any signed
// 32-bit value needs.
bool ConvertDecimal(std::string_view digits, bool negative, uint32_t& magnitude) {
    constexpr uint64_t Limit = uint64_t{1} << 31;
    if (digits.empty()) {
        return false;
    }
    uint64_t value = 0;
    for (const char c : digits) {
        if (!IsDecimalDigit(c)) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > Limit) {
            return false;
        }
    }
    if (!negative && value == Limit) {
        return false;
    }
    magnitude = static_cast<uint32_t>(value);
    return true;
}

// Takes an optional "+" or "-" off the front of the token; true when it was "-".
bool TakeSign(std::string_view& token) {
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        const bool negative = token.front() == '-';
        token.remove_prefix(1);
        return negative;
    }
    return false;
}

// Ten to the power, by repeated multiplication in extended precision. Past about 10^4932 the
// product is infinite and stays so, so the loop ends there with the same result, however large
// the exponent.
Extended PowerOfTen(uint32_t exponent) {
    Extended power{1};
    for (uint32_t i = 0; i < exponent && !x87::IsInfinite(power); ++i) {
        power = power * Ten;
    }
    return power;
}

// The exponent's digits, never wrapping: an exponent too large for any finite power of ten is
// held at a value that is just as large in effect.
constexpr uint32_t ExponentCeiling = 1'000'000;

bool ConvertExponent(std::string_view digits, uint32_t& exponent) {
    if (digits.empty()) {
        return false;
    }
    exponent = 0;
    for (const char c : digits) {
        if (!IsDecimalDigit(c)) {
            return false;
        }
        if (exponent < ExponentCeiling) {
            exponent = exponent * 10 + static_cast<uint32_t>(c - '0');
        }
    }
    return true;
}

} // namespace

bool ConvertInteger(std::string_view token, int32_t& value) {
    const bool negative = TakeSign(token);
    uint32_t pattern = 0;
    bool valid = false;
    if (!token.empty() && token.front() == '$') {
        valid = ConvertPattern(token.substr(1), 16, 4, 8, pattern);
    } else if (!token.empty() && token.front() == '%') {
        valid = ConvertPattern(token.substr(1), 2, 1, 32, pattern);
    } else {
        valid = ConvertDecimal(token, negative, pattern);
    }
    if (!valid) {
        return false;
    }
    // The negation is taken modulo 2^32, then the pattern read as two's complement.
    value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
}

bool ConvertReal(std::string_view token, Extended& value) {
    const bool negative = TakeSign(token);
    Extended m{0};
    size_t digits = 0;
    size_t i = 0;
    for (; i < token.size() && IsDecimalDigit(token[i]); ++i, ++digits) {
        m = m * Ten + static_cast<Extended>(token[i] - '0');
    }
    uint32_t fractionDigits = 0;
    const bool hasPoint = i < token.size() && token[i] == '.';
    if (hasPoint) {
        for (++i; i < token.size() && IsDecimalDigit(token[i]); ++i, ++digits) {
            m = m * Ten + static_cast<Extended>(token[i] - '0');
            ++fractionDigits;
        }
    }
    if (digits == 0) {
        return false;
    }
    bool hasExponent = false;
    bool negativeExponent = false;
    uint32_t exponent = 0;
    if (i < token.size() && (token[i] == 'E' || token[i] == 'e')) {
        std::string_view rest = token.substr(i + 1);
        negativeExponent = TakeSign(rest);
        if (!ConvertExponent(rest, exponent)) {
            return false;
        }
        hasExponent = true;
    } else if (i != token.size()) {
        return false;
    }
    if (hasPoint) {
        m = m / PowerOfTen(fractionDigits);
    }
    if (hasExponent) {
        const Extended p = PowerOfTen(exponent);
        m = negativeExponent ? m / p : m * p;
    }
    value = negative ? -m : m;
    return true;
}

} // namespace app

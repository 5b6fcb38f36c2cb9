/*
 * Turns a number into text after a pattern of zeros and commas: the pattern is read first, and
 * then the value is rounded, padded with leading zeros and grouped from the right.
 */
#include "platform/NumberFormat.h"

#include <cmath>

#include "platform/platform.h"

namespace lc::platform {

std::wstring FormatNumber(double value, const std::wstring& pattern, const std::wstring& thousandsSeparator) {
    bool grouped = false;
    std::size_t minDigits = 0;
    for (const wchar_t c : pattern) {
        if (c == L'0')
            ++minDigits;
        else if (c == L',')
            grouped = true;
        else
            throw Error("unsupported number pattern");
    }
    // The bound keeps the rounded value within long long for the cast below.
    if (!std::isfinite(value) || std::fabs(value) >= 1e18) throw Error("number out of range");
    const double rounded = std::round(value);
    const bool negative = rounded < 0;
    std::wstring digits = std::to_wstring(static_cast<long long>(std::fabs(rounded)));
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), L'0');
    if (grouped) {
        // Separators go in from the right, so an insertion never moves a place still to come:
        // "1234567" takes one at 4, then one at 1, giving "1,234,567".
        for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), thousandsSeparator);
    }
    // -0.4 rounds to -0, which is not below zero, so no sign is shown.
    return negative ? L"-" + digits : digits;
}

}  // namespace lc::platform

// Number patterns of the program ("00", "0,000"), apart from where the separator comes from.
#pragma once

#include <string>

namespace lc::platform {

// Formats `value` rounded to a whole number with at least as many digits as the pattern has
// zeros; a "," in the pattern groups the digits by three with `thousandsSeparator`.
// Other patterns fail with platform::Error.
[[nodiscard]] std::wstring FormatNumber(double value, const std::wstring& pattern,
                                        const std::wstring& thousandsSeparator);

}  // namespace lc::platform

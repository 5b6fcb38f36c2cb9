// UTF-8 to wide text, the same on Windows (UTF-16) and elsewhere (UTF-32): failure messages are
// UTF-8, what the program shows is wide.
#pragma once

#include <string>
#include <string_view>

namespace lc::platform {

// Bytes that are not UTF-8 become U+FFFD, one for each byte that does not fit.
[[nodiscard]] std::wstring WidenUtf8(std::string_view text);

}  // namespace lc::platform

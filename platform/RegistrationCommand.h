// The two command lines that are no picture's path: /register and /unregister, which offer the
// program in Explorer's "Open with" or take it out again.
#pragma once

#include <optional>
#include <string>

namespace lc::platform {

struct RegistrationCommand {
    bool unregister = false;
    bool quiet = false;  // no message at the end
};

// The request when the whole of `arguments` is /register or /unregister, maybe followed by
// /quiet (blanks around them aside, letters in any case); nothing for any other text, which is
// a picture's path as ever.
[[nodiscard]] std::optional<RegistrationCommand> ParseRegistrationCommand(const std::wstring& arguments);

}  // namespace lc::platform

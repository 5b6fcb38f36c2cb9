/*
 * Splits the arguments at spaces and tabs, lower-casing A to Z, and accepts just one or two words
 * in a fixed order.
 */
#include "platform/RegistrationCommand.h"

#include <vector>

namespace lc::platform {

std::optional<RegistrationCommand> ParseRegistrationCommand(const std::wstring& arguments) {
    std::vector<std::wstring> words;
    std::wstring word;
    // The blank added at the end sends the last word through the same branch that stores a word.
    for (const wchar_t c : arguments + L' ') {
        if (c == L' ' || c == L'\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            // Only A to Z fold; every other character stays as given.
            word += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
        }
    }
    // Empty arguments, or more than two words, leave the text to be read as a picture's path.
    if (words.empty() || words.size() > 2) return std::nullopt;
    RegistrationCommand command;
    if (words[0] == L"/unregister")
        command.unregister = true;
    else if (words[0] != L"/register")
        return std::nullopt;
    if (words.size() == 2) {
        if (words[1] != L"/quiet") return std::nullopt;
        command.quiet = true;
    }
    return command;
}

}  // namespace lc::platform

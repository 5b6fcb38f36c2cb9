/*
 * Plain text checks on Windows file names and paths, used by the commands on files and by the
 * reading of the command line. A new name is tested against what Windows refuses, paths are split
 * at their last backslash, and extensions are found after the last dot. Each function works on the
 * text alone and never touches the file system.
 */
#include "platform/FileNames.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace lc::platform {

namespace {

// Letters fold through the C library's towupper, so which letters fold follows the locale that
// library is set to.
wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

}  // namespace

std::optional<std::string> RefusedFileName(const std::wstring& name) {
    if (name.empty()) return "the name is empty";
    if (name.size() > 255) return "the name is longer than 255 characters";
    for (const wchar_t c : name) {
        // Each character is tested in turn, so the message names whichever fault comes first in
        // the name.
        if (c < 32) return "the name holds a control character";
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos)
            return "a file name cannot hold any of the characters \\ / : * ? \" < > |";
    }
    // The empty name has already returned, so back() has a character to read.
    if (name.back() == L'.' || name.back() == L' ') return "a file name cannot end in a dot or a space";
    // Windows takes these as devices whatever follows the first dot, and whatever spaces end them.
    std::wstring device = name.substr(0, name.find(L'.'));
    while (!device.empty() && device.back() == L' ') device.pop_back();
    // Example: "con .txt" is cut at its first dot to "con ", loses its trailing space to give
    // "con", is upper-cased to "CON", and is refused.
    std::transform(device.begin(), device.end(), device.begin(), Upper);
    static constexpr std::array<const wchar_t*, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
    bool reserved = std::find(kDevices.begin(), kDevices.end(), device) != kDevices.end();
    // Only a four-letter stem with a last digit from 1 to 9 counts, so COM0 or COM10 is an
    // ordinary name.
    if (device.size() == 4 && (device.starts_with(L"COM") || device.starts_with(L"LPT")) && device[3] >= L'1' &&
        device[3] <= L'9')
        reserved = true;
    if (reserved) return "the name is reserved by Windows for a device";
    return std::nullopt;
}

bool HasWildcard(const std::wstring& path) {
    return path.find_first_of(L"*?") != std::wstring::npos;
}

std::size_t StemLength(const std::wstring& name) {
    const auto dot = name.rfind(L'.');
    // A dot at index 0 leaves ".jpg" all stem; "a.b.jpg" gives 3, its last dot.
    return dot == std::wstring::npos || dot == 0 ? name.size() : dot;
}

std::wstring ExtensionOf(const std::wstring& name) {
    const std::size_t stem = StemLength(name);
    // When the stem is the whole name there is no extension; "a." gives stem 1 and empty text
    // after the dot.
    return stem >= name.size() ? std::wstring() : name.substr(stem + 1);
}

std::wstring NameOfPath(const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOfPath(const std::wstring& path) {
    // "C:\pics\a.jpg" gives "C:\pics\"; a path without a backslash gives empty text.
    return path.substr(0, path.size() - NameOfPath(path).size());
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // The four-iterator form of std::equal makes names of different lengths differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return Upper(x) == Upper(y); });
}

std::wstring UnquoteCommandLine(const std::wstring& text) {
    // The second quote must be the last character, so a text such as two quoted paths side by side
    // is returned unchanged.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"' && text.find(L'"', 1) == text.size() - 1)
        return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace lc::platform

// The rules a new file name must keep on Windows, and the parts of a name the commands on files
// use. Plain text rules: they build and are tested natively as well as over Win32.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lc::platform {

// Why Windows would refuse `name` as a file's name, or could not tell it apart from a device, in a
// sentence the program shows; nothing when the name is fine. Checks the characters 0-31 and
// \ / : * ? " < > |, the device names (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with any
// extension), a trailing dot or space, an empty name and one over 255 characters.
[[nodiscard]] std::optional<std::string> RefusedFileName(const std::wstring& name);

// Whether a path holds * or ?: a Unix name under Wine can, and the shell would take it as a
// pattern of many files.
[[nodiscard]] bool HasWildcard(const std::wstring& path);

// How much of `name` comes before its extension: up to its last dot, or the whole name when it has
// none (a name that starts with its only dot, ".jpg", is all stem, as Explorer takes it).
[[nodiscard]] std::size_t StemLength(const std::wstring& name);

// The extension of `name` without its dot, or empty text.
[[nodiscard]] std::wstring ExtensionOf(const std::wstring& name);

// The last part of a path, after its last backslash, and everything before it (the backslash kept).
[[nodiscard]] std::wstring NameOfPath(const std::wstring& path);
[[nodiscard]] std::wstring FolderOfPath(const std::wstring& path);

// Whether two names are the same once their letters are in one case (for the letters of the
// Latin, Greek and Cyrillic scripts Windows folds; the services compare with the system's own rule).
[[nodiscard]] bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b);

// Windows hands a path with spaces over in one pair of double quotes; when the whole text is
// exactly one quoted path, that pair is removed. Anything else is returned unchanged.
[[nodiscard]] std::wstring UnquoteCommandLine(const std::wstring& text);

}  // namespace lc::platform

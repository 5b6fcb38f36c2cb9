/*
 * Writes and removes the per-user registry entries that offer the program in Explorer's "Open
 * with" list, then reports the outcome. Register opens or creates each key through Create and
 * writes one string value per SetText call, passing any failed write to Failed. Unregister deletes
 * the trees Register made and scans every key under Classes that begins with a dot for the program
 * type's OpenWithProgids value. It removes parent keys only when RemoveIfEmpty finds them empty.
 * RunRegistration wraps either call, notifies the shell, and turns any std::exception into exit
 * code 1 and an error box.
 */
#include "platform/win32/Registration.h"

#include <shlobj.h>

#include "platform/win32/files/FileCommands.h"
#include "platform/win32/services/Handles.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

// Every path here is relative to root_; the trailing backslash lets a subkey name be appended
// directly.
const std::wstring kClasses = L"Software\\Classes\\";
const std::wstring kApplication = kClasses + L"Applications\\Lumicrest.exe";
const std::wstring kCapabilities = L"Software\\Lumicrest\\Capabilities";
const std::wstring kRegistered = L"Software\\RegisteredApplications";
constexpr const wchar_t* kName = L"Lumicrest";

// Traits for Owned: nullptr is the empty handle, and RegCloseKey releases a held one.
struct KeyTraits {
    static HKEY Null() { return nullptr; }
    static void Close(HKEY h) { RegCloseKey(h); }
};
using Key = Owned<HKEY, KeyTraits>;

// Puts HKEY_CURRENT_USER before the relative path and appends the system's text for status.
void Failed(LSTATUS status, const std::wstring& key) {
    FailWith(L"The registry key HKEY_CURRENT_USER\\" + key + L" cannot be written: " +
             SystemReason(static_cast<DWORD>(status)));
}

// RegCreateKeyExW opens an existing key or creates it along with any missing parents, so SetText
// needs no separate existence check.
Key Create(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) Failed(status, path);
    return Key(key);
}

// Writes value as REG_SZ. The byte count includes the terminating null, so L"abc" takes (3 + 1) *
// 2 = 8 bytes. A null name writes the key's default value, and the key closes when key leaves
// scope.
void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    const Key key = Create(root, path);
    const LSTATUS status = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) Failed(status, path);
}

// Unlike Create, this never creates anything. A missing key, or any other failure, gives an empty
// Key, which the removal helpers treat as nothing to do.
Key Open(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return Key();
    return Key(key);
}

// A key with neither values nor subkeys goes; one that holds anything stays.
void RemoveIfEmpty(HKEY root, const std::wstring& path) {
    // The counts are read in an inner scope, so the key is closed again before it is deleted.
    DWORD subkeys = 0, values = 0;
    {
        const Key key = Open(root, path);
        if (!key || RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                     nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
    }
    if (subkeys == 0 && values == 0) RegDeleteKeyW(root, path.c_str());
}

// Deletes the key with all its subkeys and values; a key that is already gone counts as success,
// so unregistering twice is not an error.
void RemoveTree(HKEY root, const std::wstring& path) {
    const LSTATUS status = RegDeleteTreeW(root, path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Failed(status, path);
}

// A missing key or value is not an error; other failures go to Failed.
void RemoveValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    const Key key = Open(root, path);
    if (!key) return;
    const LSTATUS status = RegDeleteValueW(key.get(), name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Failed(status, path);
}

}  // namespace

void Registration::Register(const std::wstring& program, const std::vector<std::wstring>& endings) const {
    // Quoted, so that a folder with spaces cannot make Windows start something else.
    const std::wstring command = L"\"" + program + L"\" \"%1\"";
    // The ",0" picks the first icon resource in the program's file.
    const std::wstring icon = L"\"" + program + L"\",0";
    SetText(root_, kApplication, L"FriendlyAppName", kName);
    SetText(root_, kApplication + L"\\DefaultIcon", nullptr, icon);
    SetText(root_, kApplication + L"\\shell\\open\\command", nullptr, command);
    // The type key named by kProgId, which each ending's OpenWithProgids list refers to.
    const std::wstring type = kClasses + kProgId;
    SetText(root_, type, nullptr, L"Lumicrest picture");
    SetText(root_, type + L"\\DefaultIcon", nullptr, icon);
    SetText(root_, type + L"\\shell\\open\\command", nullptr, command);
    SetText(root_, kCapabilities, L"ApplicationName", kName);
    SetText(root_, kCapabilities, L"ApplicationDescription", L"A picture viewer");
    // Each ending, such as L".png", is written in three places: a SupportedTypes value, an
    // OpenWithProgids value, and a FileAssociations value mapping it to the type.
    for (const std::wstring& ending : endings) {
        SetText(root_, kApplication + L"\\SupportedTypes", ending.c_str(), L"");
        // Beside whatever else is offered: the ending's default program stays the user's choice.
        SetText(root_, kClasses + ending + L"\\OpenWithProgids", kProgId, L"");
        SetText(root_, kCapabilities + L"\\FileAssociations", ending.c_str(), kProgId);
    }
    // Written last, so RegisteredApplications points at Capabilities only once its values exist.
    SetText(root_, kRegistered, kName, kCapabilities);
}

void Registration::Unregister() const {
    RemoveTree(root_, kApplication);
    // Applications itself goes only if no other program's entry is left in it.
    RemoveIfEmpty(root_, kClasses + L"Applications");
    RemoveTree(root_, kClasses + kProgId);
    // Every ending that names the program's type, whoever listed it.
    std::vector<std::wstring> endings;
    // Ending names are collected first and handled after the scan, because deleting keys during
    // RegEnumKeyExW would shift the indexes being enumerated.
    if (const Key classes = Open(root_, kClasses)) {
        // Registry key names are at most 255 characters, so 256 holds any name with its null.
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = static_cast<DWORD>(std::size(name));
            const LSTATUS status = RegEnumKeyExW(classes.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            // Other failed entries are skipped, but the index still advances to the next key.
            if (status == ERROR_SUCCESS && name[0] == L'.') endings.emplace_back(name, length);
        }
    }
    for (const std::wstring& ending : endings) {
        const std::wstring list = kClasses + ending + L"\\OpenWithProgids";
        const Key key = Open(root_, list);
        // Endings whose list lacks the value are left untouched, so keys that belong to other
        // programs are not emptied.
        if (!key || RegQueryValueExW(key.get(), kProgId, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        RemoveValue(root_, list, kProgId);
        // The list key, then the ending's key, go only if removing the value left them empty, for
        // example an ending key that held nothing but this list.
        RemoveIfEmpty(root_, list);
        RemoveIfEmpty(root_, kClasses + ending);
    }
    RemoveTree(root_, kCapabilities);
    // The vendor key and RegisteredApplications are removed only if nothing else remains in them.
    RemoveIfEmpty(root_, L"Software\\Lumicrest");
    RemoveValue(root_, kRegistered, kName);
    RemoveIfEmpty(root_, kRegistered);
}

int RunRegistration(const platform::RegistrationCommand& command, const std::wstring& program,
                    const std::vector<std::wstring>& endings) {
    std::wstring text;
    int code = 0;
    try {
        const Registration registration(HKEY_CURRENT_USER);
        if (command.unregister) {
            registration.Unregister();
            text = L"Lumicrest is no longer offered in Explorer's \"Open with\".";
        } else {
            registration.Register(program, endings);
            text = L"Lumicrest is now offered in Explorer's \"Open with\" for " + std::to_wstring(endings.size()) +
                   L" kinds of picture. Run \"Lumicrest.exe /unregister\" to take it out again.";
        }
        // Reached only when the call succeeded; tells the shell that associations changed so
        // Explorer refreshes its lists.
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    } catch (const std::exception& e) {
        // Wide converts the exception's narrow text for the message box.
        text = Wide(e.what());
        code = 1;
    }
    // quiet suppresses only the box; the returned code still tells success from failure.
    if (!command.quiet)
        MessageBoxW(nullptr, text.c_str(), code == 0 ? L"Lumicrest" : L"Lumicrest Registration Error",
                    code == 0 ? MB_ICONINFORMATION | MB_OK : MB_ICONEXCLAMATION | MB_OK);
    return code;
}

}  // namespace lc::win32

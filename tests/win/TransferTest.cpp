// Moving and copying a file to a folder over Win32: where it may go (the folder's rules, a name
// taken there), the answers to the question about a name taken, taking a move back; and writing
// and removing the registry's entries for "Open with".
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/win32/Registration.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/files/FileTransfer.h"
#include "platform/win32/files/TransferRules.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::platform::FileIdentity;
using lc::platform::Transfer;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::Reason;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::ClashAnswer;
using lc::win32::TransferRules;
namespace win32 = lc::win32;

// The two contents differ, so reading a file's bytes shows which one ended up under a given name.
const Bytes kPicture = {1, 2, 3, 4, 5}, kOther = {9, 8, 7};

// dir is declared first because the paths below are built from it during member initialisation.
struct Folders {
    TempDir dir;
    // The picture a.jpg lives in "own", and "there" starts empty as the usual target.
    std::wstring own = dir / L"own", there = dir / L"there", file = dir / L"own\\a.jpg";
    Folders() {
        CreateDirectoryW(own.c_str(), nullptr);
        CreateDirectoryW(there.c_str(), nullptr);
        WriteBytes(file, kPicture);
    }
};

// Cases with a reason expect Plan to throw a message containing it. The rest expect a plan with
// the given clash and replaceable flags.
TEST(TransferRules, WhereAFileMayGo) {
    struct Case {
        const char* name;
        Transfer how;
        std::function<std::wstring(Folders&)> folder;  // the target, after anything it changes
        const char* reason;                            // empty: allowed
        bool clash, replaceable;
    } cases[] = {
        {"another folder", Transfer::Move, [](Folders& f) { return f.there; }, "", false, false},
        {"ending in a backslash", Transfer::Copy, [](Folders& f) { return f.there + L"\\"; }, "", false, false},
        {"a move into its own folder", Transfer::Move, [](Folders& f) { return f.own; }, "in that folder already"},
        {"its own folder by another name", Transfer::Move, [](Folders& f) { return f.own + L"\\..\\own"; },
         "in that folder already"},
        {"a copy into its own folder", Transfer::Copy, [](Folders& f) { return f.own; }, "", true, false},
        {"a file of that name there", Transfer::Move,
         [](Folders& f) {
             // A file of the same name in the target is a clash that can be replaced.
             WriteBytes(f.there + L"\\a.jpg", kOther);
             return f.there;
         },
         "", true, true},
        {"a folder of that name there", Transfer::Copy,
         [](Folders& f) {
             // A folder named "A.JPG" clashes with "a.jpg" because names are compared without
             // regard to case. A folder cannot be replaced by a file, so replaceable is false.
             CreateDirectoryW((f.there + L"\\A.JPG").c_str(), nullptr);
             return f.there;
         },
         "", true, false},
        {"a folder gone", Transfer::Copy, [](Folders& f) { return f.dir / L"gone"; }, "no longer there"},
        {"a file for a folder", Transfer::Move,
         [](Folders& f) {
             WriteBytes(f.dir / L"plain", kOther);
             return f.dir / L"plain";
         },
         "not a folder"},
        {"the file gone", Transfer::Move,
         [](Folders& f) {
             DeleteFileW(f.file.c_str());
             return f.there;
         },
         "no longer there"},
        {"the file changed", Transfer::Copy,
         [](Folders& f) {
             WriteBytes(f.file, kOther);
             return f.there;
         },
         "changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        // The identity is taken before the case changes anything, so "the file changed" and "the
        // file gone" are checked against the state at that moment.
        const FileIdentity file = win32::IdentifyFile(f.file);
        const std::wstring folder = c.folder(f);
        win32::TransferPlan plan;
        // Reason returns the Error's message, or an empty string when Plan does not throw.
        const std::string reason = Reason([&] { plan = TransferRules::Plan(file, folder, c.how); });
        // A non-empty reason means the case expects a refusal, so there is no plan to check.
        if (*c.reason) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(reason, "");
        EXPECT_EQ(plan.clash, c.clash);
        EXPECT_EQ(plan.replaceable, c.replaceable);
        // The plan's folder always ends in a backslash, whether or not the caller gave one. The
        // target is that folder plus the file's own name, even when the name clashes.
        EXPECT_TRUE(plan.folder.ends_with(L"\\"));
        EXPECT_EQ(plan.target, plan.folder + L"a.jpg");
    }
}

TEST(TransferRules, AFileInUseIsRefused) {
    Folders f;
    const FileIdentity file = win32::IdentifyFile(f.file);
    // Another program holds it open and lets nobody delete it, nor read it.
    const win32::File held(CreateFileW(f.file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    for (const Transfer how : {Transfer::Move, Transfer::Copy}) {
        const std::string reason = Reason([&] { (void)TransferRules::Plan(file, f.there, how); });
        // Moves and copies alike are refused while another handle holds the file with no sharing.
        EXPECT_NE(reason.find("Another program"), std::string::npos) << reason;
    }
}

// The original name is returned while it is free. After that, " (n)" goes before the extension,
// counting from 2.
TEST(TransferRules, AFreeNameCountsOnFromTwo) {
    TempDir dir;
    EXPECT_EQ(TransferRules::FreeName(dir.path(), L"a.jpg"), L"a.jpg");
    WriteBytes(dir / L"a.jpg", kOther);
    // With a.jpg taken, the first free name is "a (2).jpg".
    EXPECT_EQ(TransferRules::FreeName(dir.path(), L"a.jpg"), L"a (2).jpg");
    WriteBytes(dir / L"A (2).JPG", kOther);
    // "A (2).JPG" blocks "a (2).jpg" because names are compared without regard to case, so the
    // count moves on to 3. A folder with a trailing backslash is accepted as well.
    EXPECT_EQ(TransferRules::FreeName(dir.path() + L"\\", L"a.jpg"), L"a (3).jpg");
    WriteBytes(dir / L"notes", kOther);
    // A name without an extension gets the number at its end.
    EXPECT_EQ(TransferRules::FreeName(dir.path(), L"notes"), L"notes (2)");
}

TEST(Transfer, EachAnswerToANameTakenThere) {
    struct Case {
        Transfer how;
        ClashAnswer answer;
        const wchar_t* placed;  // nullptr: nothing done
        Bytes there;            // what the name taken holds afterwards
    } cases[] = {
        {Transfer::Move, ClashAnswer::Cancel, nullptr, kOther},
        {Transfer::Copy, ClashAnswer::Cancel, nullptr, kOther},
        {Transfer::Move, ClashAnswer::KeepBoth, L"a (2).jpg", kOther},
        {Transfer::Copy, ClashAnswer::KeepBoth, L"a (2).jpg", kOther},
        {Transfer::Copy, ClashAnswer::Replace, L"a.jpg", kPicture},
    };
    for (const auto& c : cases) {
        Folders f;
        SCOPED_TRACE(std::to_string(static_cast<int>(c.answer)) + (c.how == Transfer::Move ? " move" : " copy"));
        // Every case starts with the name in the target already taken, so the question is always
        // asked.
        WriteBytes(f.there + L"\\a.jpg", kOther);
        const FileIdentity file = win32::IdentifyFile(f.file);
        int asked = 0;
        win32::TransferHooks hooks;
        // The hook receives the clashing name, the suggested free name and whether replacing is
        // allowed, and answers with the case's choice.
        hooks.ask = [&](const std::wstring& name, const std::wstring&, const std::wstring& free, bool replaceable) {
            ++asked;
            EXPECT_EQ(name, L"a.jpg");
            EXPECT_EQ(free, L"a (2).jpg");
            EXPECT_TRUE(replaceable);
            return c.answer;
        };
        const FileIdentity placed = win32::TransferFile(nullptr, file, f.there, c.how, hooks);
        // The question is asked exactly once for each transfer.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ReadBytes(f.there + L"\\a.jpg"), c.there);
        if (!c.placed) {
            // A cancel gives an empty identity and leaves both the source and the taken name
            // untouched.
            EXPECT_TRUE(placed.Empty());
            EXPECT_EQ(ReadBytes(f.file), kPicture);
            continue;
        }
        EXPECT_EQ(placed.path, f.there + L"\\" + c.placed);
        EXPECT_EQ(ReadBytes(placed.path), kPicture);
        // ReadBytes gives nothing for a missing file, so an empty read means the move removed the
        // source. A copy keeps it.
        EXPECT_EQ(ReadBytes(f.file).empty(), c.how == Transfer::Move);
    }
}

TEST(Transfer, ANameTakenWhileTheUserAnsweredIsNeverWrittenOver) {
    Folders f;
    WriteBytes(f.there + L"\\a.jpg", kOther);
    const FileIdentity file = win32::IdentifyFile(f.file);
    win32::TransferHooks hooks;
    hooks.ask = [](auto&&...) { return ClashAnswer::KeepBoth; };
    // The meanwhile hook runs after the answer and before the file is placed, taking the free name
    // that was offered.
    hooks.meanwhile = [&] { WriteBytes(f.there + L"\\a (2).jpg", kOther); };
    const FileIdentity placed = win32::TransferFile(nullptr, file, f.there, Transfer::Move, hooks);
    // The free name is looked for again when the file is placed, so the file goes to "a (3).jpg"
    // and the new "a (2).jpg" keeps its content.
    EXPECT_EQ(placed.path, f.there + L"\\a (3).jpg");
    EXPECT_EQ(ReadBytes(f.there + L"\\a (2).jpg"), kOther);
}

TEST(Transfer, AMoveIsTakenBackOnlyWhileUnchangedAndItsNameFree) {
    struct Case {
        const char* name;
        std::function<void(Folders&, const std::wstring& placed)> meanwhile;
        const char* reason;  // empty: back it goes
    } cases[] = {
        {"unchanged", [](Folders&, const std::wstring&) {}, ""},
        {"changed where it went", [](Folders&, const std::wstring& placed) { WriteBytes(placed, kOther); },
         "no longer as it was"},
        {"gone from where it went", [](Folders&, const std::wstring& placed) { DeleteFileW(placed.c_str()); },
         "no longer as it was"},
        {"its old name taken", [](Folders& f, const std::wstring&) { WriteBytes(f.file, kOther); },
         "taken its old name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        // No hooks are given, and the target holds no clash, so the move goes straight to
        // "there\a.jpg".
        const FileIdentity placed = win32::TransferFile(nullptr, win32::IdentifyFile(f.file), f.there, Transfer::Move);
        ASSERT_EQ(ReadBytes(placed.path), kPicture);
        c.meanwhile(f, placed.path);
        // Both sides are read before MoveBack, so a refusal can be checked as changing neither
        // file.
        const Bytes there = ReadBytes(placed.path), here = ReadBytes(f.file);
        const std::string reason = Reason([&] { win32::MoveBack(placed, f.file); });
        if (*c.reason) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            // A refused move-back leaves the file where it went, in whatever state the case left
            // it.
            EXPECT_EQ(ReadBytes(placed.path), there) << "nothing moved";
            EXPECT_EQ(ReadBytes(f.file), here);
        } else {
            EXPECT_EQ(reason, "");
            EXPECT_EQ(ReadBytes(f.file), kPicture);
            // After a successful move-back, the placed path no longer exists.
            EXPECT_EQ(GetFileAttributesW(placed.path.c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
}

// ---- The registry ----

// Every key under `root` and every value, as "key" and "key|value=type:data".
std::map<std::wstring, std::wstring> Snapshot(HKEY root, const std::wstring& path = L"") {
    // Keys map to an empty string, and each value maps to its type number, a colon and its data
    // read as wide characters.
    std::map<std::wstring, std::wstring> all;
    HKEY key = nullptr;
    // An empty path opens root itself. A key that cannot be opened gives an empty map.
    if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return all;
    all[path] = L"";
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[2048];
        // The lengths are reset on each pass because RegEnumValueW overwrites them with the sizes
        // it actually used.
        DWORD nameLength = 256, dataLength = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        // A value with an empty name, a key's default, appears as "key|". For text values the
        // length includes the closing null, so the null is kept as the string's last character.
        all[path + L"|" + name] = std::to_wstring(type) + L":" +
                                  std::wstring(reinterpret_cast<const wchar_t*>(data), dataLength / sizeof(wchar_t));
    }
    // Subkey names are collected and the key is closed before recursing, so only one handle is
    // open at a time per level.
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name);
    }
    RegCloseKey(key);
    // Every path in the subtree is distinct, so merge loses nothing.
    for (const auto& sub : subkeys) all.merge(Snapshot(root, path.empty() ? sub : path + L"\\" + sub));
    return all;
}

// A null name sets the key's default value. RegCreateKeyExW also creates any missing keys on the
// path.
void Plant(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size passed includes the closing null, as REG_SZ requires.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

TEST(Registration, WritesExactlyItsKeysAndUnregisteringLeavesTheRegistryAsItWas) {
    // A scratch key of its own stands for HKEY_CURRENT_USER.
    const std::wstring scratch = L"Software\\LumicrestTest" + std::to_wstring(GetCurrentProcessId());
    // Registration writes under this handle, so the whole test stays inside a scratch key named
    // after the process.
    HKEY root = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
        ERROR_SUCCESS);
    // The cleanup runs on every way out of the test, a failed ASSERT included, and deletes the
    // scratch tree.
    const struct Cleanup {
        HKEY root;
        std::wstring path;
        ~Cleanup() {
            RegCloseKey(root);
            RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        }
    } cleanup{root, scratch};
    // Other programs' entries, on the same endings and beside the program's own keys.
    Plant(root, L"Software\\Classes\\.jpg", nullptr, L"jpegfile");
    Plant(root, L"Software\\Classes\\.jpg\\OpenWithProgids", L"Other.Picture", L"");
    Plant(root, L"Software\\Classes\\Applications\\other.exe\\shell\\open\\command", nullptr, L"other.exe \"%1\"");
    Plant(root, L"Software\\RegisteredApplications", L"Other", L"Software\\Other\\Capabilities");
    Plant(root, L"Software\\Classes\\.gif\\OpenWithProgids", L"Other.Picture", L"");
    // The snapshot taken before includes the other programs' entries, which must survive both
    // registering and unregistering.
    const auto before = Snapshot(root);

    const std::wstring program = L"C:\\Program Files\\Lumicrest\\Lumicrest.exe";
    const win32::Registration registration(root);
    registration.Register(program, {L".jpg", L".heic"});
    // Registering twice must give the same result as once: the single comparison below covers both
    // calls.
    registration.Register(program, {L".jpg", L".heic"});  // again: the same
    auto after = Snapshot(root);
    // Each entry present before must be unchanged, and is then dropped, so `after` keeps only what
    // Register added.
    for (const auto& [k, v] : before) {
        EXPECT_EQ(after[k], v) << "kept";
        after.erase(k);
    }
    // "1:" is the type number of REG_SZ as Snapshot writes it.
    const std::wstring command = L"1:\"C:\\Program Files\\Lumicrest\\Lumicrest.exe\" \"%1\"";
    const std::wstring icon = L"1:\"C:\\Program Files\\Lumicrest\\Lumicrest.exe\",0";
    const std::wstring app = L"Software\\Classes\\Applications\\Lumicrest.exe",
                       type = L"Software\\Classes\\Lumicrest.Picture";
    const std::wstring caps = L"Software\\Lumicrest\\Capabilities";
    // .jpg already existed, so only a value is added under it. .heic was new, so its keys appear
    // as well.
    const std::map<std::wstring, std::wstring> written = {
        {app, L""},
        {app + L"|FriendlyAppName", L"1:Lumicrest"},
        {app + L"\\DefaultIcon", L""},
        {app + L"\\DefaultIcon|", icon},
        {app + L"\\shell", L""},
        {app + L"\\shell\\open", L""},
        {app + L"\\shell\\open\\command", L""},
        {app + L"\\shell\\open\\command|", command},
        {app + L"\\SupportedTypes", L""},
        {app + L"\\SupportedTypes|.jpg", L"1:"},
        {app + L"\\SupportedTypes|.heic", L"1:"},
        {type, L""},
        {type + L"|", L"1:Lumicrest picture"},
        {type + L"\\DefaultIcon", L""},
        {type + L"\\DefaultIcon|", icon},
        {type + L"\\shell", L""},
        {type + L"\\shell\\open", L""},
        {type + L"\\shell\\open\\command", L""},
        {type + L"\\shell\\open\\command|", command},
        {L"Software\\Classes\\.jpg\\OpenWithProgids|Lumicrest.Picture", L"1:"},
        {L"Software\\Classes\\.heic", L""},
        {L"Software\\Classes\\.heic\\OpenWithProgids", L""},
        {L"Software\\Classes\\.heic\\OpenWithProgids|Lumicrest.Picture", L"1:"},
        {L"Software\\Lumicrest", L""},
        {caps, L""},
        {caps + L"|ApplicationName", L"1:Lumicrest"},
        {caps + L"|ApplicationDescription", L"1:A picture viewer"},
        {caps + L"\\FileAssociations", L""},
        {caps + L"\\FileAssociations|.jpg", L"1:Lumicrest.Picture"},
        {caps + L"\\FileAssociations|.heic", L"1:Lumicrest.Picture"},
        {L"Software\\RegisteredApplications|Lumicrest", L"1:" + caps},
    };
    // Values of text are compared with their closing null.
    for (auto& [k, v] : after)
        if (v.size() > 2 && v.back() == L'\0') v.pop_back();
    // After the closing null of each text value is dropped (for example "1:\0" becomes "1:"), the
    // maps must match exactly, so nothing extra was written.
    EXPECT_EQ(after, written);

    // An older version offered it for an ending no longer listed: that goes too, the rest stays.
    Plant(root, L"Software\\Classes\\.old\\OpenWithProgids", win32::Registration::kProgId, L"");
    // .gif already holds another program's entry. Unregister must remove only the program's own
    // value there, and must also remove the .old keys it left behind.
    Plant(root, L"Software\\Classes\\.gif\\OpenWithProgids", win32::Registration::kProgId, L"");
    // Unregister is given no list of endings, yet it finds .old and .gif too. The registry must
    // end up exactly as in the snapshot taken before.
    registration.Unregister();
    EXPECT_EQ(Snapshot(root), before);
    // A second Unregister must not fail and must change nothing.
    registration.Unregister();  // again: nothing more to do
    EXPECT_EQ(Snapshot(root), before);
}

}  // namespace

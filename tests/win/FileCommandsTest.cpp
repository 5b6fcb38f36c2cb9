// The commands on a file over Win32: which file a path leads to and the checks that it is still
// that file; renaming (refused names, another file of that name, a change of case only, Unicode);
// the path on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/files/FileCommands.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::test::Bytes;
using lc::test::ReadBytes;
using lc::test::Reason;
using lc::test::TempDir;
using lc::test::WriteBytes;
namespace win32 = lc::win32;

const Bytes kContent = {1, 2, 3, 4, 5};

// Records the file by a relative path and by an absolute one, then checks that each change made
// between recording and reopening is refused with its own reason.
TEST(FileIdentity, RecordsTheFileAndTellsWhenThePathLeadsElsewhere) {
    TempDir dir;
    const std::wstring path = dir / L"a.jpg";
    WriteBytes(path, kContent);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // IdentifyFile reads "a.jpg" against the current directory, so the test folder is made current
    // for that one call and the old directory is restored right after, which keeps the folder from
    // being the process's current directory when it is removed.
    SetCurrentDirectoryW(dir.path().c_str());
    const auto relative = win32::IdentifyFile(L"a.jpg");
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(relative.path, path) << "made absolute";
    const auto file = win32::IdentifyFile(path);
    EXPECT_EQ(file.size, kContent.size());
    HANDLE held = INVALID_HANDLE_VALUE;
    // An unchanged file opens again with DELETE access.
    EXPECT_NO_THROW((void)win32::OpenSameFile(file, DELETE));

    struct Case {
        const char* name;
        std::function<void()> change;
        const char* reason;
    } cases[] = {
        {"gone", [&] { DeleteFileW(path.c_str()); }, "no longer there"},
        {"replaced",
         [&] {
             WriteBytes(dir / L"b.jpg", kContent);  // made first, so that it cannot reuse the file's number
             DeleteFileW(path.c_str());
             MoveFileW((dir / L"b.jpg").c_str(), path.c_str());
         },
         "moved or replaced"},
        {"changed",
         [&] {
             WriteBytes(path, Bytes{9, 9, 9});
         },
         "changed"},
        {"in use", [&] { held = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); },
         "Another program is using the file"},
    };
    // The cases share one path and run in order; "in use" is last because its handle shares
    // nothing and stays open to the end, so any later WriteBytes on the path would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh content and a new record, so a file that the case before
        // deleted or replaced does not carry over.
        WriteBytes(path, kContent);
        const auto recorded = win32::IdentifyFile(path);
        c.change();
        // The text that Reason returns for the failing open must contain the case's phrase.
        const std::string why = Reason([&] { (void)win32::OpenSameFile(recorded, DELETE); });
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    CloseHandle(held);
}

TEST(Rename, RefusedNamesNeverReachTheDisk) {
    TempDir dir;
    const std::wstring path = dir / L"a.jpg";
    WriteBytes(path, kContent);
    const auto file = win32::IdentifyFile(path);
    // Each name breaks a Windows naming rule: empty, a colon, the wildcards * and ?, a path
    // separator, a reserved device name with or without an extension, a trailing dot or space, and
    // a 256-character name, one more than a component may hold.
    const std::vector<std::wstring> refused = {L"",        L"x:y.jpg", L"x*.jpg", L"x?.jpg", L"a\\b.jpg",
                                               L"CON.jpg", L"lpt1",    L"end.",   L"end ",   std::wstring(256, L'n')};
    for (const std::wstring& name : refused) {
        // The length is printed, not the name, so the 256-character case stays readable when it
        // fails.
        EXPECT_THROW(win32::RenameFile(file, name), Error) << name.size();
    }
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"a.jpg"});
}

TEST(Rename, AnotherFileOfThatNameIsNeverReplaced) {
    TempDir dir;
    WriteBytes(dir / L"a.jpg", kContent);
    WriteBytes(dir / L"b.jpg", Bytes{7});
    const auto file = win32::IdentifyFile(dir / L"a.jpg");
    // B.JPG differs from b.jpg only in case and names in the folder compare regardless of case, so
    // it is refused like b.jpg.
    for (const std::wstring name : {L"b.jpg", L"B.JPG"}) {
        const std::string why = Reason([&] { win32::RenameFile(file, name); });
        EXPECT_NE(why.find("Another file is named"), std::string::npos) << why;
    }
    // Both files keep their bytes, so neither refused rename overwrote anything.
    EXPECT_EQ(ReadBytes(dir / L"b.jpg"), Bytes{7});
    EXPECT_EQ(ReadBytes(dir / L"a.jpg"), kContent);
}

TEST(Rename, ACaseOnlyRenameAndAUnicodeNameWork) {
    TempDir dir;
    WriteBytes(dir / L"photo.jpg", kContent);
    win32::RenameFile(win32::IdentifyFile(dir / L"photo.jpg"), L"Photo.JPG");
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{L"Photo.JPG"});
    // Mixes accented Latin letters, CJK characters and an emoji outside the Basic Multilingual
    // Plane, which needs a surrogate pair in a wstring.
    const std::wstring unicode = L"\u00c4rger \u00fcber Gr\u00f6\u00dfe \u5199\u771f \U0001F600.jpg";
    win32::RenameFile(win32::IdentifyFile(dir / L"Photo.JPG"), unicode);
    EXPECT_EQ(dir.Names(), std::vector<std::wstring>{unicode});
    EXPECT_EQ(ReadBytes(dir / unicode), kContent);
}

TEST(Rename, ACaseOnlyRenameThatCannotStepBackNamesWhereTheFileIs) {
    // A case-only rename goes through a name of our own; when both the step to the new name and
    // the step back fail, the file is left under that name and the message must say so.
    TempDir dir;
    WriteBytes(dir / L"photo.jpg", kContent);
    win32::RenameHooks hooks;
    // A move from any other name goes through to MoveFileExW; a move from the marked name fails
    // with access denied, so both the step on to the new name and the step back fail.
    hooks.move = [](const wchar_t* from, const wchar_t* to) -> BOOL {
        if (std::wstring(from).find(L".lumicrest-rename-") == std::wstring::npos) return MoveFileExW(from, to, 0);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    const std::string why =
        Reason([&] { win32::RenameFile(win32::IdentifyFile(dir / L"photo.jpg"), L"Photo.JPG", hooks); });
    const std::vector<std::wstring> names = dir.Names();
    // One file is left and it is not under its old name, so it is under the intermediate name,
    // which the message must carry in UTF-8.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], L"photo.jpg");
    EXPECT_NE(why.find(lc::win32::Utf8(names[0])), std::string::npos) << why;
    EXPECT_EQ(ReadBytes(dir / names[0]), kContent);
}

TEST(Rename, AFileChangedOrGoneIsNotRenamed) {
    TempDir dir;
    WriteBytes(dir / L"a.jpg", kContent);
    const auto file = win32::IdentifyFile(dir / L"a.jpg");
    // New content after the file was recorded makes the record stale.
    WriteBytes(dir / L"a.jpg", Bytes{8, 8});
    EXPECT_THROW(win32::RenameFile(file, L"b.jpg"), Error);
    DeleteFileW((dir / L"a.jpg").c_str());
    EXPECT_THROW(win32::RenameFile(file, L"b.jpg"), Error);
    // Neither refused rename left a b.jpg behind.
    EXPECT_TRUE(dir.Names().empty());
}

TEST(Clipboard, ThePathGoesOnAsUnicodeText) {
    const std::wstring path = L"C:\\pics\\\u5199\u771f 1.jpg";
    win32::SetClipboardText(nullptr, path);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    // The text is copied into the wstring before GlobalUnlock, after which the locked pointer may
    // not be read.
    const std::wstring got = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(got, path);
}

}  // namespace

// The table of file kinds: the patterns the window builds from it for the list, the keys and the
// Open dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileKinds.h"
#include "window/frmLC.h"

namespace lc::test {
namespace {

using platform::FileKind;
using platform::kFileKinds;

std::vector<std::wstring> Split(std::wstring_view text) {
    std::vector<std::wstring> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(L';', at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The endings a pattern such as "*.JPG;*.BMP" names, in its order.
std::vector<std::wstring> Endings(const std::wstring& pattern) {
    std::vector<std::wstring> out;
    for (const std::wstring& wild : Split(pattern)) {
        EXPECT_TRUE(wild.starts_with(L"*.")) << "not a wildcard of an ending";
        out.push_back(wild.substr(2));
    }
    return out;
}

std::wstring Stepped() {
    return platform::ListPattern() + frmLC::kSteppedMorePictures;
}
std::wstring Offered() {
    return platform::ListPattern() + frmLC::kDialogMorePictures;
}

TEST(FileKinds, TheOpenDialogOffersEveryEndingTheKeysStepThrough) {
    const std::vector<std::wstring> offered = Endings(Offered());
    const std::set<std::wstring> offeredSet(offered.begin(), offered.end());
    for (const std::wstring& ending : Endings(Stepped()))
        EXPECT_TRUE(offeredSet.contains(ending))
            << "the dialog leaves out ." << std::string(ending.begin(), ending.end());
    // Each ending once, as the list's own pattern starts them.
    EXPECT_EQ(offeredSet.size(), offered.size());
    EXPECT_TRUE(Offered().starts_with(L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO;"));
}

// Endings of files the program tells apart by their bytes, which the keys and the dialog must not
// pass over.
TEST(FileKinds, EveryEndingOfAKindTheProgramOpensIsSteppedAndOffered) {
    const std::vector<std::wstring> stepped = Endings(Stepped()), offered = Endings(Offered());
    const std::set<std::wstring> steppedSet(stepped.begin(), stepped.end()), offeredSet(offered.begin(), offered.end());
    for (const wchar_t* ending :
         {L"JPG", L"JPEG", L"JPE", L"JFIF", L"PNG", L"WEBP", L"HEIC", L"HEIF", L"HIF", L"AVIF", L"JXL",
          L"TIF", L"TIFF", L"DNG", L"CR2",  L"CR3", L"NEF",  L"NRW",  L"ARW",  L"SRF", L"SR2",  L"RAF",
          L"ORF", L"RW2",  L"RWL", L"PEF",  L"SRW", L"ERF",  L"3FR",  L"DCR",  L"KDC", L"MOS",  L"MEF"}) {
        SCOPED_TRACE(std::string(ending, ending + std::wcslen(ending)));
        EXPECT_TRUE(steppedSet.contains(ending));
        EXPECT_TRUE(offeredSet.contains(ending));
    }
    // RAWs whose makers the program does not tell apart stay out.
    for (const wchar_t* ending : {L"MRW", L"X3F", L"IIQ"}) EXPECT_FALSE(offeredSet.contains(ending));
}

// The list keeps its six kinds, and each ending is in the table once, in upper case.
TEST(FileKinds, TheListShowsItsSixKindsAndNoEndingIsNamedTwice) {
    EXPECT_EQ(platform::ListPattern(), L"*.JPG;*.BMP;*.GIF;*.WMF;*.EMF;*.ICO");
    std::set<std::wstring> seen;
    for (const FileKind& k : kFileKinds) {
        for (const std::wstring& ending : Split(k.endings)) {
            EXPECT_TRUE(seen.insert(ending).second) << "twice: " << std::string(ending.begin(), ending.end());
            for (const wchar_t c : ending) EXPECT_TRUE((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'));
        }
    }
}

}  // namespace
}  // namespace lc::test

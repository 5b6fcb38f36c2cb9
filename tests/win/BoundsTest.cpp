// No file can take the viewer down: header-only bombs of every format fail before anything is
// allocated, metafiles that crash or hang the system's player end only their worker, and a
// decode no longer wanted stops without being waited for.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/picture/PictureFacts.h"
#include "platform/win32/decoding/Decoder.h"
#include "platform/win32/decoding/formats/MetafileWorker.h"
#include "platform/win32/decoding/PictureFile.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "tests/win/HostileMetafiles.h"
#include "tests/win/TempDir.h"
#include "tests/win/TestFiles.h"

namespace {

using lc::platform::Error;
using lc::test::Bytes;
using lc::test::Put16;
using lc::test::Put32;
using lc::test::TempDir;
using lc::test::WriteBytes;
using lc::win32::Decode;

void Put32Be(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// ---- bombs: a few bytes that claim a picture of many gigabytes -------------------------------

Bytes BmpBomb() {
    Bytes b{'B', 'M'};
    Put32(b, 54);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 60000);  // 60000 x 60000 at 24 bits: 10.8 GB
    Put32(b, 60000);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    b.insert(b.end(), 64, 0x80);
    return b;
}

Bytes GifBomb() {
    Bytes b{'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, 65535);  // a logical screen of 65535 x 65535, which is what is shown
    Put16(b, 65535);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two-entry global palette
    b.push_back(0x2C);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 10);
    Put16(b, 10);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

Bytes PngHeader(std::uint32_t w, std::uint32_t h) {
    Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Put32Be(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    Put32Be(b, w);
    Put32Be(b, h);
    b.insert(b.end(), {8, 6, 0, 0, 0});
    Put32Be(b, 0);  // the checksum is not what is looked at
    return b;
}

Bytes PngBomb() {
    Bytes b = PngHeader(100000, 100000);
    b.insert(b.end(), 32, 0);
    return b;
}

// An icon whose directory says 16 x 16 while its image is a PNG of 65535 x 65535.
Bytes IcoBomb() {
    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 1);
    b.insert(b.end(), {16, 16, 0, 0});
    Put16(b, 1);
    Put16(b, 32);
    const Bytes png = PngHeader(65535, 65535);
    Put32(b, static_cast<std::uint32_t>(png.size()));
    Put32(b, 22);
    b.insert(b.end(), png.begin(), png.end());
    return b;
}

Bytes TiffBomb() {
    Bytes b{'I', 'I', 42, 0};
    Put32(b, 8);
    Put16(b, 2);
    for (const std::uint16_t tag : {256, 257}) {
        Put16(b, tag);
        Put16(b, 4);  // LONG
        Put32(b, 1);
        Put32(b, 100000);
    }
    Put32(b, 0);
    return b;
}

// An enhanced metafile header whose frame is ten metres square.
Bytes EmfBomb() {
    Bytes b;
    Put32(b, 1);                                                             // EMR_HEADER
    Put32(b, 88);                                                            // its size
    for (int i = 0; i < 4; ++i) Put32(b, 0);                                 // bounds
    for (const std::uint32_t v : {0u, 0u, 1000000u, 1000000u}) Put32(b, v);  // frame, 0.01 mm
    Put32(b, 0x464D4520);                                                    // " EMF"
    Put32(b, 0x10000);                                                       // version
    Put32(b, 88 + 20);                                                       // bytes
    Put32(b, 2);                                                             // records
    Put16(b, 1);
    Put16(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    for (const std::uint32_t v : {1920u, 1080u, 508u, 286u}) Put32(b, v);  // device in pixels and mm
    while (b.size() < 88) b.push_back(0);
    Put32(b, 14);  // EMR_EOF
    Put32(b, 20);
    Put32(b, 0);
    Put32(b, 16);
    Put32(b, 20);
    return b;
}

// A placeable Windows metafile whose box is 32767 units square at one unit an inch.
Bytes WmfBomb() {
    Bytes b;
    Put32(b, 0x9AC6CDD7);
    Put16(b, 0);
    for (const unsigned v : {0u, 0u, 32767u, 32767u, 1u}) Put16(b, v);
    Put32(b, 0);
    Put16(b, 0);
    // A minimal record stream: header, then the end record.
    Put16(b, 1), Put16(b, 9), Put16(b, 0x300), Put32(b, 12), Put16(b, 0), Put32(b, 3), Put16(b, 0);
    Put32(b, 3), Put16(b, 0);
    return b;
}

TEST(BoundsTest, HeaderOnlyBombsOfEveryFormatFailBeforeAllocating) {
    TempDir dir;
    struct Case {
        const wchar_t* name;
        Bytes data;
    } cases[] = {
        {L"bomb.bmp", BmpBomb()},  {L"bomb.gif", GifBomb()}, {L"bomb.png", PngBomb()}, {L"bomb.ico", IcoBomb()},
        {L"bomb.tif", TiffBomb()}, {L"bomb.emf", EmfBomb()}, {L"bomb.wmf", WmfBomb()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lc::win32::Utf8(c.name));
        ASSERT_LT(c.data.size(), 200u);
        WriteBytes(dir / c.name, c.data);
        const DWORD start = GetTickCount();
        EXPECT_THROW((void)Decode(dir / c.name, {.need = {1280, 1024}}), Error);
        // Refused, not tried: a bomb that got through would take minutes and gigabytes.
        EXPECT_LT(GetTickCount() - start, 10000u);
    }
}

// ---- metafiles in the worker ----------------------------------------------------------------

// The metafile workers this process started that are still running: processes of this same
// program whose parent it is (the system may start others, a console host for one).
std::vector<DWORD> Children() {
    std::vector<DWORD> ids;
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W pe{sizeof pe};
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        if (pe.th32ParentProcessID == GetCurrentProcessId() &&
            CompareStringOrdinal(pe.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL)
            ids.push_back(pe.th32ProcessID);
    CloseHandle(snap);
    return ids;
}

// A real metafile: 40 x 30 mm, a red rectangle.
void WriteEmf(const std::wstring& path) {
    const RECT frame{0, 0, 4000, 3000};
    HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), &frame, nullptr);
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT all{0, 0, 150, 110};
    FillRect(dc, &all, red);
    DeleteObject(red);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
}

class WorkerTest : public ::testing::Test {
protected:
    lc::win32::PictureFile Open(const std::wstring& path) { return lc::win32::PictureFile(path); }
    lc::platform::PictureFacts Facts(const lc::win32::PictureFile& f) {
        return lc::platform::ReadPictureFacts(f.Reader(), f.size(), 96);
    }
    TempDir dir_;
};

TEST_F(WorkerTest, AWorkerPastItsTimeLimitIsEndedAndTheOpenFails) {
    WriteEmf(dir_ / L"slow.emf");
    const auto file = Open(dir_ / L"slow.emf");
    EXPECT_THROW((void)lc::win32::PlayMetafile(file, Facts(file), {}, 1), Error);
    EXPECT_TRUE(Children().empty());
    // With time enough the same file draws.
    const auto pic = lc::win32::PlayMetafile(file, Facts(file), {});
    EXPECT_TRUE(lc::test::Near(*pic, pic->PixelWidth() / 2, pic->PixelHeight() / 2, {255, 0, 0}, 0));
    EXPECT_TRUE(Children().empty());
}

TEST_F(WorkerTest, MetafilesThatCrashOrHangThePlayerFailTheOpenAndEndTheirWorker) {
    struct Case {
        const wchar_t* name;
        Bytes data;
        const char* what;
    } cases[] = {
        {L"crash.emf", lc::test::EmfCrash(), "the metafile made the player fail"},
        {L"crash.wmf", lc::test::WmfCrash(), "the metafile made the player fail"},
        {L"hang.emf", lc::test::EmfHang(), "the metafile took too long to draw"},
        {L"hang.wmf", lc::test::WmfHang(), "the metafile took too long to draw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(lc::win32::Utf8(c.name));
        WriteBytes(dir_ / c.name, c.data);
        const auto file = Open(dir_ / c.name);
        try {
            (void)lc::win32::PlayMetafile(file, Facts(file), {}, 1500);
            ADD_FAILURE() << "the metafile opened";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_TRUE(Children().empty());
    }
    // The program goes on: a good metafile still opens.
    WriteEmf(dir_ / L"good.emf");
    EXPECT_NO_THROW((void)Decode(dir_ / L"good.emf", {}));
}

TEST_F(WorkerTest, ACancelledMetafileEndsItsWorker) {
    WriteEmf(dir_ / L"a.emf");
    const auto file = Open(dir_ / L"a.emf");
    std::atomic<bool> cancel{true};
    EXPECT_THROW((void)lc::win32::PlayMetafile(file, Facts(file), {.cancel = &cancel}), lc::win32::Cancelled);
    EXPECT_TRUE(Children().empty());
}

TEST_F(WorkerTest, TheWorkerIsChosenByItsEnvironmentOnly) {
    // Without the request in the environment this process is no worker, whatever it was given.
    EXPECT_FALSE(lc::win32::RunAsMetafileWorker().has_value());
}

TEST_F(WorkerTest, ANewOpenDoesNotWaitForAStaleReadAhead) {
    // A read-ahead that would hold its worker until the time limit.
    WriteBytes(dir_ / L"hang.emf", lc::test::EmfHang());
    WriteEmf(dir_ / L"next.emf");
    lc::win32::PictureLoader loader{{1280, 1024}};
    loader.ReadAhead(dir_ / L"hang.emf");
    const ULONGLONG asked = GetTickCount64();
    while (Children().empty() && GetTickCount64() - asked < 3000) Sleep(10);  // its worker has started
    ASSERT_EQ(Children().size(), 1u);
    const ULONGLONG start = GetTickCount64();
    EXPECT_NO_THROW((void)loader.Load(dir_ / L"next.emf"));
    // Far less than the stale decode's time limit: it was cancelled, not waited for.
    EXPECT_LT(GetTickCount64() - start, lc::win32::kMetafileTimeLimitMs / 2);
    const ULONGLONG stopping = GetTickCount64();
    while (!Children().empty() && GetTickCount64() - stopping < 3000) Sleep(20);
    EXPECT_TRUE(Children().empty());
}

TEST_F(WorkerTest, OpeningThePictureBeingReadAheadKeepsTheWindowAlive) {
    // A read-ahead that holds its worker until the time limit, and a window on this thread.
    WriteBytes(dir_ / L"hang.emf", lc::test::EmfHang());
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    lc::win32::PictureLoader loader{{1280, 1024}};
    loader.ReadAhead(dir_ / L"hang.emf");
    const ULONGLONG asked = GetTickCount64();
    while (Children().empty() && GetTickCount64() - asked < 3000) Sleep(10);  // its worker has started

    // Another thread keeps asking the window for an answer while the open waits.
    std::atomic<bool> opening{true};
    std::atomic<int> answered{0};
    std::atomic<ULONGLONG> slowest{0};
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread asker([&] {
        while (opening) {
            const ULONGLONG sent = GetTickCount64();
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 3000, &result)) ++answered;
            slowest = std::max<ULONGLONG>(slowest, GetTickCount64() - sent);
        }
        SetEvent(stopped);
    });
    EXPECT_THROW((void)loader.Load(dir_ / L"hang.emf"), Error);  // it fails at its time limit
    opening = false;
    while (MsgWaitForMultipleObjects(1, &stopped, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    asker.join();
    CloseHandle(stopped);
    DestroyWindow(window);
    EXPECT_GT(answered.load(), 0);
    EXPECT_LT(slowest.load(), 2000u) << "the window did not answer while the open waited";
}

}  // namespace

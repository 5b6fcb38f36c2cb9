/*
 * Plays an EMF or placeable WMF in a child process and takes its pixels back through a shared
 * section. In the viewer, PlayMetafile works out the size and extents, maps the file read-only,
 * and makes an anonymous section of kPixelsOffset plus the bitmap's bytes. It passes inheritable
 * copies of both in a request string in the worker's environment, then waits for its exit code. In
 * the child, RunAsMetafileWorker parses that string, and Play draws into a DIB section over the
 * shared section at kPixelsOffset, then writes a Reply at offset zero. The viewer checks that
 * Reply against its own size and stride before wrapping the same section as the picture.
 */
#include "platform/win32/decoding/formats/MetafileWorker.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/picture/ByteOrder.h"
#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/formats/WorkerProcess.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

// The worker is chosen by this variable in its environment, never by its command line, which
// for this program is always a picture's path.
constexpr wchar_t kWorkerVariable[] = L"LUMICREST_METAFILE_WORKER";

// The worker writes this header in front of the pixels once the metafile is played.
struct Reply {
    // The exit code alone is not enough: the viewer also requires this magic and the size and
    // stride it expects.
    std::uint32_t magic;
    std::uint32_t width, height, stride;
};
constexpr std::uint32_t kReplyMagic = 0x464D434C;  // "LCMF"
// Reply fits below this offset, so header and pixels share one section without overlapping.
constexpr std::uint32_t kPixelsOffset = 64;        // a DIB section's offset must be DWORD aligned

// kCrashed takes kWorkerCrashed from the worker helpers, so PlayMetafile can tell a player fault
// from a file the worker refused.
enum WorkerExit : DWORD {
    kPlayed = 0,
    kBadRequest = 2,
    kNotAMetafile = 3,
    kCannotPlay = 4,
    kCrashed = kWorkerCrashed,
};

struct Request {
    HANDLE input = nullptr, output = nullptr;
    std::uint64_t inputSize = 0;
    wchar_t kind = 0;  // 'e' enhanced, 'w' placeable Windows metafile
    int width = 0, height = 0;
    long xExt = 0, yExt = 0;  // the Windows metafile's size in hundredths of a millimetre
};

// Flattens a Request into the text Parse reads back, field for field. Handles are written as
// integers, which name the child's handles because inheritable copies are passed to it.
std::wstring Describe(const Request& r) {
    wchar_t text[256];
    std::swprintf(text, 256, L"in=%llu;size=%llu;out=%llu;kind=%lc;w=%d;h=%d;x=%ld;y=%ld",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(r.input)),
                  static_cast<unsigned long long>(r.inputSize),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(r.output)), r.kind, r.width,
                  r.height, r.xExt, r.yExt);
    return text;
}

// Refuses unless all eight fields are read, the kind is known, the sizes are positive and the
// bitmap fits the memory budget, so a malformed request cannot size a DIB past that budget.
bool Parse(const wchar_t* text, Request& r) {
    unsigned long long in = 0, size = 0, out = 0;
    wchar_t kind = 0;
    if (std::swscanf(text, L"in=%llu;size=%llu;out=%llu;kind=%lc;w=%d;h=%d;x=%ld;y=%ld", &in, &size, &out, &kind,
                     &r.width, &r.height, &r.xExt, &r.yExt) != 8)
        return false;
    r.input = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(in));
    r.output = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(out));
    r.inputSize = size;
    r.kind = kind;
    return (kind == L'e' || kind == L'w') && r.width > 0 && r.height > 0 && size > 0 &&
           platform::BitmapBytes(static_cast<std::uint64_t>(r.width), static_cast<std::uint64_t>(r.height)) <=
               platform::kMemoryBudget;
}

DWORD Play(const Request& r) {
    // A length of zero maps the whole file section.
    MappedView input(MapViewOfFile(r.input, FILE_MAP_READ, 0, 0, 0));
    if (!input) return kBadRequest;
    const auto* data = static_cast<const BYTE*>(input.get());
    EnhMetaFile emf;
    if (r.kind == L'e') {
        emf.reset(SetEnhMetaFileBits(static_cast<UINT>(r.inputSize), data));
    } else {
        // SetWinMetaFileBits takes the records without the placeable header, so the header is
        // skipped and its extents go in a METAFILEPICT instead.
        constexpr std::size_t kPlaceableHeader = 22;
        if (r.inputSize <= kPlaceableHeader) return kNotAMetafile;
        const METAFILEPICT mfp{MM_ANISOTROPIC, r.xExt, r.yExt, nullptr};
        emf.reset(SetWinMetaFileBits(static_cast<UINT>(r.inputSize - kPlaceableHeader), data + kPlaceableHeader,
                                     nullptr, &mfp));
    }
    if (!emf) return kNotAMetafile;

    BITMAPINFO bi{};
    // A negative height makes the DIB top-down, so row 0 is the picture's top.
    bi.bmiHeader = {sizeof bi.bmiHeader, r.width, -r.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    Bitmap bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, r.output, kPixelsOffset));
    if (!bitmap || !bits) return kBadRequest;
    // Rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
    const std::uint32_t stride = (static_cast<std::uint32_t>(r.width) * 3 + 3) & ~3u;
    // White first, so whatever the metafile leaves undrawn shows white.
    std::memset(bits, 255, static_cast<std::size_t>(stride) * static_cast<std::size_t>(r.height));
    {
        // The DC and its selection end within this scope, before the Reply is written.
        MemoryDc dc(CreateCompatibleDC(nullptr));
        if (!dc) return kCannotPlay;
        Selected keep(dc.get(), bitmap.get());
        SetStretchBltMode(dc.get(), HALFTONE);
        const RECT rect{0, 0, r.width, r.height};
        if (!PlayEnhMetaFile(dc.get(), emf.get(), &rect)) return kCannotPlay;
        // Pushes GDI's batched drawing into the section before the Reply announces it.
        GdiFlush();
    }
    // The Reply is written only after a successful play, so a worker that fails part-way leaves no
    // magic.
    MappedView header(MapViewOfFile(r.output, FILE_MAP_WRITE, 0, 0, sizeof(Reply)));
    if (!header) return kBadRequest;
    const Reply reply{kReplyMagic, static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), stride};
    std::memcpy(header.get(), &reply, sizeof reply);
    return kPlayed;
}

}  // namespace

std::optional<int> RunAsMetafileWorker() {
    // A fault in the system's metafile player ends the worker with a code, and no crash dialog.
    const std::optional<std::wstring> text = TakeWorkerRequest(kWorkerVariable);
    // No variable means this process is not a worker and its caller goes on as the viewer.
    if (!text) return std::nullopt;
    Request request;
    if (!Parse(text->c_str(), request)) return static_cast<int>(kBadRequest);
    return static_cast<int>(Play(request));
}

std::shared_ptr<Win32Picture> PlayMetafile(const PictureFile& file, const platform::PictureFacts& facts,
                                           const DecodeRequest& request, DWORD timeLimitMs) {
    Request r;
    // Any kind that is not EMF is played as a placeable WMF.
    r.kind = facts.kind == platform::PictureKind::Emf ? L'e' : L'w';
    r.width = static_cast<int>(facts.width);
    r.height = static_cast<int>(facts.height);
    r.inputSize = file.size();
    if (r.kind == L'w') {
        // The placeable header's box and units give the metafile's size for the player.
        std::uint8_t head[16] = {};
        // The signed box corners sit at offsets 6 to 12 and the units per inch at 14.
        if (file.ReadAt(0, head, sizeof head) != sizeof head) throw platform::Error("the metafile is truncated");
        const auto i16 = [&](int at) {
            return static_cast<std::int16_t>(platform::Le16(head, static_cast<std::size_t>(at)));
        };
        // Units per inch is read unsigned; zero is refused before the divisions below.
        const int inch = static_cast<std::uint16_t>(i16(14));
        if (inch == 0) throw platform::Error("the metafile has no size");
        // Converts the box's span to hundredths of a millimetre: a span of 1440 at 1440 per inch
        // gives 2540.
        r.xExt = std::abs(i16(10) - i16(6)) * 2540L / inch;
        r.yExt = std::abs(i16(12) - i16(8)) * 2540L / inch;
    }
    const std::uint64_t pixelBytes =
        platform::BitmapBytes(static_cast<std::uint64_t>(r.width), static_cast<std::uint64_t>(r.height));
    // A size past what an int holds is too large as well.
    if (r.width <= 0 || r.height <= 0) throw platform::TooLargeToOpen("the metafile");
    platform::CheckBudget(pixelBytes, facts.decoderBytes, "the metafile");

    Handle input(CreateFileMappingW(file.handle(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!input) Fail("cannot read the metafile");
    // The size is split into the high and low DWORDs CreateFileMappingW takes.
    const std::uint64_t outputSize = kPixelsOffset + pixelBytes;
    Handle output(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(outputSize >> 32), static_cast<DWORD>(outputSize), nullptr));
    if (!output) Fail("not enough memory for the metafile");
    // The worker gets inheritable duplicates; output itself later becomes the picture's pixels.
    const Handle childInput = InheritableCopy(input.get());
    const Handle childOutput = InheritableCopy(output.get());
    r.input = childInput.get();
    r.output = childOutput.get();

    const Handle worker = StartWorker(kWorkerVariable, Describe(r), {childInput.get(), childOutput.get()});
    // Waits in short steps, so that a decode no longer wanted ends its worker at once.
    const DWORD code = WaitForWorker(worker.get(), timeLimitMs, request, "the metafile took too long to draw");
    if (code != kPlayed) Trace(L"the metafile worker ended with code " + std::to_wstring(code));
    if (code == kCrashed) throw platform::Error("the metafile made the player fail");
    if (code != kPlayed) throw platform::Error("not a metafile that can be drawn");

    Reply reply{};
    {
        MappedView header(MapViewOfFile(output.get(), FILE_MAP_READ, 0, 0, sizeof reply));
        if (!header) Fail("cannot read the drawn metafile");
        std::memcpy(&reply, header.get(), sizeof reply);
    }
    // Recomputed as the worker computes it, so a Reply disagreeing on size or stride is refused
    // before its rows are used.
    const std::uint32_t stride = (static_cast<std::uint32_t>(r.width) * 3 + 3) & ~3u;
    if (reply.magic != kReplyMagic || reply.width != static_cast<std::uint32_t>(r.width) ||
        reply.height != static_cast<std::uint32_t>(r.height) || reply.stride != stride)
        throw platform::Error("the metafile worker gave back no picture");
    // The pixels stay where the worker drew them: the picture maps the same section.
    Pixels pixels = Pixels::OverSection(std::move(output), kPixelsOffset, r.width, r.height);
    return Win32Picture::Make(std::move(pixels), r.width, r.height, {});
}

}  // namespace lc::win32

#include "platform/win32/files/LosslessTurn.h"

#include <turbojpeg.h>

#include <memory>
#include <optional>

#include "platform/FileNames.h"
#include "platform/picture/Exif.h"
#include "platform/picture/ExifEdit.h"
#include "platform/picture/JpegLayout.h"
#include "platform/picture/Orientation.h"
#include "platform/win32/files/FileCommands.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

namespace {

struct TjCloser {
    void operator()(void* h) const { tjDestroy(h); }
};
using Tj = std::unique_ptr<void, TjCloser>;

int OperationOf(int orientation) {
    switch (orientation) {
        case 2: return TJXOP_HFLIP;
        case 3: return TJXOP_ROT180;
        case 4: return TJXOP_VFLIP;
        case 5: return TJXOP_TRANSPOSE;
        case 6: return TJXOP_ROT90;
        case 7: return TJXOP_TRANSVERSE;
        case 8: return TJXOP_ROT270;
        default: return TJXOP_NONE;
    }
}

struct Header {
    int width = 0, height = 0, subsampling = 0;
};

std::optional<Header> ReadHeader(std::span<const std::uint8_t> jpeg) {
    const Tj tj(tjInitDecompress());
    if (!tj) return std::nullopt;
    Header h;
    int colourspace = 0;
    if (tjDecompressHeader3(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &h.width, &h.height,
                            &h.subsampling, &colourspace) != 0)
        return std::nullopt;
    if (h.subsampling < 0 || h.subsampling >= TJ_NUMSAMP) return std::nullopt;
    return h;
}

int FileOrientation(std::span<const std::uint8_t> jpeg) {
    const auto seg = platform::FindExifSegment(jpeg);
    return seg ? platform::ExifOrientation(jpeg.data() + seg->payload, seg->length) : 1;
}

// The lossless transform alone: every marker copied.
std::vector<std::uint8_t> Transform(std::span<const std::uint8_t> jpeg, int operation, int options) {
    const Tj tj(tjInitTransform());
    if (!tj) throw platform::Error("The JPEG library could not start.");
    tjtransform xf{};
    xf.op = operation;
    xf.options = options;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int r =
        tjTransform(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &xf, 0);
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
    if (r != 0 || !out || outSize == 0)
        FailWith(L"The picture cannot be turned: " + platform::WidenUtf8(tjGetErrorStr2(tj.get())) + L".");
    return std::vector<std::uint8_t>(out, out + outSize);
}

// One picture transformed, its EXIF block following: orientation 1, the pixel sizes, the
// thumbnail turned too. A block that cannot be rewritten fails the turn: its old orientation
// would turn the saved pixels once more.
std::vector<std::uint8_t> TurnPicture(std::span<const std::uint8_t> jpeg, int operation, int options) {
    std::vector<std::uint8_t> out = Transform(jpeg, operation, options);
    const auto seg = platform::FindExifSegment(out);
    const auto header = ReadHeader(out);
    if (!seg || !header) return out;
    const auto turnThumbnail = [&](std::span<const std::uint8_t> thumbnail) -> std::vector<std::uint8_t> {
        // The thumbnail is stored as the picture is; it is turned the same way. One that will not
        // turn (damaged, or not a JPEG) is kept as it was.
        for (const int thumbOptions : {TJXOPT_PERFECT, TJXOPT_TRIM}) {
            try {
                return Transform(thumbnail, operation, thumbOptions);
            } catch (const platform::Error&) {
            }
        }
        return {};
    };
    const auto payload = platform::TurnedExif(std::span(out).subspan(seg->payload, seg->length), header->width,
                                              header->height, turnThumbnail);
    auto rebuilt = payload ? platform::ReplaceSegment(out, *seg, *payload) : std::nullopt;
    if (!rebuilt) FailWith(L"The picture's EXIF block is damaged where its orientation must be rewritten.");
    return std::move(*rebuilt);
}

// Decodes the whole picture: a file that fails here is never put in the original's place. Grey
// is the cheapest output, but libjpeg makes none from CMYK: such a picture decodes as it is.
void CheckDecodes(std::span<const std::uint8_t> jpeg, int width, int height) {
    const Tj tj(tjInitDecompress());
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (!tj ||
        tjDecompressHeader3(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling,
                            &colourspace) != 0 ||
        (width > 0 && (w != width || h != height)) || w <= 0 || h <= 0)
        FailWith(L"The turned picture read back from the disk is not the size it should be.");
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int format = cmyk ? TJPF_CMYK : TJPF_GRAY;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                      static_cast<std::size_t>(tjPixelSize[format]));
    if (tjDecompress2(tj.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), w, 0, h, format,
                      0) != 0) {
        if (tjGetErrorCode(tj.get()) == TJERR_FATAL)
            FailWith(L"The turned picture read back from the disk does not decode.");
    }
}

[[noreturn]] void IndexFault(const std::string& why) {
    FailWith(L"The file's index of the pictures it holds does not match its contents (" + platform::WidenUtf8(why) +
             L"); saving would lose or misplace what it indexes.");
}

// The file as it was read back, against the original it replaces: the first picture decodes at
// the size meant and records no turn any more, every picture the index lists decodes where the
// index puts it, and every byte the index does not list as a picture is the original's.
void CheckSaved(std::span<const std::uint8_t> written, std::span<const std::uint8_t> original, int width, int height) {
    const platform::JpegLayout now = platform::ReadJpegLayout(written), before = platform::ReadJpegLayout(original);
    if (!now.fault.empty())
        FailWith(L"The turned picture read back from the disk has an index that does not match it (" +
                 platform::WidenUtf8(now.fault) + L").");
    const auto primary = written.first(now.primaryEnd);
    CheckDecodes(primary, width, height);
    if (FileOrientation(primary) != 1)
        FailWith(L"The turned picture read back from the disk still records an orientation.");
    std::vector<std::uint8_t> keptNow, keptBefore;
    std::size_t picturesNow = 0, picturesBefore = 0;
    for (const auto& p : now.tail) {
        const auto bytes = now.Bytes(written, p);
        if (p.entry < 0) {
            keptNow.insert(keptNow.end(), bytes.begin(), bytes.end());
            continue;
        }
        ++picturesNow;
        CheckDecodes(bytes, 0, 0);
        if (FileOrientation(bytes) != 1)
            FailWith(L"A picture the file holds still records an orientation after the turn.");
    }
    for (const auto& p : before.tail) {
        const auto bytes = before.Bytes(original, p);
        if (p.entry < 0)
            keptBefore.insert(keptBefore.end(), bytes.begin(), bytes.end());
        else
            ++picturesBefore;
    }
    if (picturesNow != picturesBefore)
        FailWith(L"The turned file read back from the disk does not hold the pictures the original holds.");
    if (keptNow != keptBefore)
        FailWith(L"The turned file read back from the disk does not keep what follows the picture as it was.");
}

std::vector<std::uint8_t> ReadAll(HANDLE f, std::uint64_t expected) {
    std::vector<std::uint8_t> bytes;
    if (expected > 0x7FFFFFFF) FailWith(L"The file is too large to be turned.");
    bytes.resize(static_cast<std::size_t>(expected) + 1);
    std::size_t have = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f, bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &got, nullptr))
            FailWith(SystemReason(GetLastError()));
        if (got == 0) break;
        have += got;
        if (have == bytes.size()) FailWith(L"The file has been changed since it was opened.");
    }
    bytes.resize(have);
    return bytes;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether `path` leads to the file at `real` and it holds `bytes` and nothing else.
bool HoldsExactly(const std::wstring& path, const std::wstring& real, const std::vector<std::uint8_t>& bytes) {
    const File now(
        CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!now || !SamePlace(RealPath(now.get()), real)) return false;
    try {
        return ReadAll(now.get(), bytes.size()) == bytes;
    } catch (const platform::Error&) {
        return false;
    }
}

// Our own files beside the picture: a name no one else uses.
std::wstring OwnName(const std::wstring& dir, const wchar_t* what) {
    static LONG counter = 0;
    return dir + L".lumicrest-" + what + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
}

}  // namespace

std::vector<std::uint8_t> TurnJpegBytes(std::span<const std::uint8_t> jpeg, int quarters, bool cutEdges) {
    const platform::JpegLayout layout = platform::ReadJpegLayout(jpeg);
    if (!layout.fault.empty()) IndexFault(layout.fault);
    const auto first = jpeg.first(layout.primaryEnd);
    const int operation = OperationOf(platform::TurnedOrientation(FileOrientation(first), quarters));
    std::vector<std::uint8_t> primary = TurnPicture(first, operation, cutEdges ? TJXOPT_TRIM : TJXOPT_PERFECT);
    if (layout.tail.empty()) return primary;
    // The other pictures the index lists (a gain map over the picture, a second view) take the
    // first picture's whole turn, so that they still lie over it. A gain map is stretched over
    // the picture anyway: the partial blocks at its edges are dropped rather than refused.
    std::vector<std::vector<std::uint8_t>> pictures(layout.mpf.entries.size());
    for (const auto& piece : layout.tail)
        if (piece.entry >= 0)
            pictures[static_cast<std::size_t>(piece.entry)] =
                TurnPicture(layout.Bytes(jpeg, piece), operation, TJXOPT_TRIM);
    std::string fault;
    std::vector<std::uint8_t> whole = platform::AssembleJpeg(layout, jpeg, std::move(primary), pictures, fault);
    if (!fault.empty()) IndexFault(fault);
    return whole;
}

platform::TurnPlan PlanJpegTurn(const platform::FileIdentity& file, int quarters) {
    const File f = OpenSameFile(file, GENERIC_READ);
    // The header is all a plan needs; a JPEG's header is in its first blocks of bytes, but the
    // markers before the frame can be long: read what the file holds, up to a bound.
    const std::uint64_t want = std::min<std::uint64_t>(file.size, 4u << 20);
    std::vector<std::uint8_t> head(static_cast<std::size_t>(want));
    DWORD got = 0;
    if (!head.empty() && !ReadFile(f.get(), head.data(), static_cast<DWORD>(head.size()), &got, nullptr))
        FailWith(SystemReason(GetLastError()));
    head.resize(got);
    platform::TurnPlan plan;
    if (head.size() < 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return plan;  // no JPEG
    const auto header = ReadHeader(head);
    if (!header) FailWith(L"The picture's header is damaged.");
    plan.jpeg = true;
    const int total = platform::TurnedOrientation(FileOrientation(head), quarters);
    const platform::EdgeCut cut = platform::LosslessCut(
        total, header->width, header->height, tjMCUWidth[header->subsampling], tjMCUHeight[header->subsampling]);
    plan.cutLeft = cut.left;
    plan.cutTop = cut.top;
    plan.cutRight = cut.right;
    plan.cutBottom = cut.bottom;
    return plan;
}

void SaveJpegTurn(const platform::FileIdentity& file, int quarters, bool cutEdges, const SaveHooks& hooks) {
    // Replacing a link would split it from the file it leads to, or from the file's other names.
    // Wine shows no reparse point for a Unix link: where the system finds the file tells.
    constexpr const wchar_t* kLink =
        L"The file is a symbolic link; saving would replace the link, not the picture it leads to.";
    const DWORD attributes = GetFileAttributesW(LongPath(file.path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) FailWith(kLink);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        FailWith(L"The file is read-only.");
    const RealFile real = FindRealFile(file.path);
    if (real.linked) FailWith(kLink);

    std::vector<std::uint8_t> original;
    {
        const File f = OpenSameFile(file, GENERIC_READ);
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(f.get(), &info)) FailWith(SystemReason(GetLastError()));
        if (info.nNumberOfLinks > 1)
            FailWith(L"The file has more than one name (hard links); saving would split it from its other names.");
        original = ReadAll(f.get(), file.size);
        if (original.size() != file.size) FailWith(L"The file has been changed since it was opened.");
    }
    const auto source = ReadHeader(original);
    if (!source) FailWith(L"The file is not a JPEG picture that can be read.");
    const std::vector<std::uint8_t> turned = TurnJpegBytes(original, quarters, cutEdges);
    const int total = platform::TurnedOrientation(FileOrientation(original), quarters);
    const platform::EdgeCut cut =
        cutEdges ? platform::LosslessCut(total, source->width, source->height, tjMCUWidth[source->subsampling],
                                         tjMCUHeight[source->subsampling])
                 : platform::EdgeCut{};
    const platform::Size shown = platform::ShownSize(total, source->width, source->height);
    const int width = shown.width - cut.left - cut.right, height = shown.height - cut.top - cut.bottom;

    const std::wstring dir = platform::FolderOfPath(file.path);
    const std::wstring fresh = OwnName(dir, L"turned"), backup = OwnName(dir, L"backup");
    // From here on, our files go whatever happens, once the original is known to be in place.
    struct Cleanup {
        const std::wstring& fresh;
        bool keep = false;  // set when it may be the only copy of the picture left
        ~Cleanup() {
            if (!keep) DeleteFileW(LongPath(fresh).c_str());
        }
    } cleanup{fresh};

    {
        File out(hooks.createNew ? hooks.createNew(LongPath(fresh).c_str())
                                 : CreateFileW(LongPath(fresh).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) FailWith(L"The turned picture cannot be written beside it: " + SystemReason(GetLastError()));
        std::size_t done = 0;
        while (done < turned.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(turned.size() - done, 1u << 20));
            DWORD wrote = 0;
            const BOOL ok = hooks.write ? hooks.write(out.get(), turned.data() + done, chunk, &wrote)
                                        : WriteFile(out.get(), turned.data() + done, chunk, &wrote, nullptr);
            if (!ok || wrote == 0) FailWith(L"The turned picture cannot be written: " + SystemReason(GetLastError()));
            done += wrote;
        }
        if (!FlushFileBuffers(out.get()))
            FailWith(L"The turned picture cannot be written: " + SystemReason(GetLastError()));
    }
    {
        // Read back from the disk: what is there must be what was meant, and must decode.
        const File back(
            CreateFileW(LongPath(fresh).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!back) FailWith(L"The turned picture cannot be read back: " + SystemReason(GetLastError()));
        const std::vector<std::uint8_t> written = ReadAll(back.get(), turned.size());
        if (written != turned) FailWith(L"The turned picture read back from the disk is not what was written.");
        CheckSaved(written, original, width, height);
    }
    if (hooks.beforeReplace) hooks.beforeReplace();
    // The name as the folder holds it: replacing under the case the path was typed in would rename
    // the file on a disk that tells case apart.
    const std::wstring target = LongPath(platform::FolderOfPath(file.path) + real.name),
                       replacement = LongPath(fresh), kept = LongPath(backup);
    BOOL replaced = FALSE;
    DWORD error = 0;
    {
        // Still the file that was opened, unchanged, and no other program has it open without
        // sharing. Held until the replace, open to readers only: a write landing in between would
        // go into the backup, which goes.
        const File held = OpenSameFile(file, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (hooks.whileHeld) hooks.whileHeld();
        replaced = hooks.replace ? hooks.replace(target.c_str(), replacement.c_str(), kept.c_str())
                                 : ReplaceFileW(target.c_str(), replacement.c_str(), kept.c_str(),
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (!replaced) error = GetLastError();  // before the handle's closing can touch it
    }
    if (replaced) {
        // The backup of the original goes only once the turned file is seen where the picture
        // really is: through a link the system may have replaced the link and moved the picture.
        if (!HoldsExactly(file.path, real.path, turned)) {
            if (Exists(backup)) {
                FailWith(
                    L"The system said the turned picture took the original's place, but it is not there. "
                    L"The original is kept under the name " +
                    backup + L".");
            }
            cleanup.keep = true;
            FailWith(
                L"The system said the turned picture took the original's place, but it is not there, and "
                L"kept no copy of the original. The turned picture is kept as " +
                fresh + L" if it is still there.");
        }
        DeleteFileW(kept.c_str());
        return;
    }
    // It failed, and may have moved the original to the backup name on the way
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT and its second form): it goes back under its own name.
    bool inPlace = Exists(file.path);
    if (!inPlace && Exists(backup)) {
        if (!MoveFileExW(kept.c_str(), target.c_str(), 0)) {
            const DWORD moveError = GetLastError();
            cleanup.keep = true;
            FailWith(SystemReason(error) + L" The original could not be put back (" + SystemReason(moveError) +
                     L"): it is safe under the name " + backup + L".");
        }
        inPlace = true;
    }
    if (!inPlace) {
        cleanup.keep = true;
        FailWith(SystemReason(error) + L" The original is no longer under its name; the turned picture is kept as " +
                 fresh + L".");
    }
    DeleteFileW(kept.c_str());
    FailWith(SystemReason(error));
}

}  // namespace lc::win32

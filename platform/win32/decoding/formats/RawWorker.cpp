#include "platform/win32/decoding/formats/RawWorker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

// Only LibRaw's types: the program calls its C functions through the DLL's exports.
#define LIBRAW_NO_WINSOCK2
#include <libraw/libraw_types.h>

#include "platform/picture/PictureFacts.h"
#include "platform/picture/Resample.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/formats/JpegDecoder.h"
#include "platform/win32/decoding/formats/WorkerProcess.h"
#include "platform/win32/services/Modules.h"
#include "platform/win32/services/Trace.h"

namespace lc::win32 {

namespace {

constexpr wchar_t kWorkerVariable[] = L"LUMICREST_RAW_WORKER";

constexpr std::uint32_t kFactsMagic = 0x5746524C;   // "LRFW"
constexpr std::uint32_t kPixelsMagic = 0x5850524C;  // "LRPX"
constexpr std::uint32_t kPixelsOffset = 64;         // a DIB section's offset must be DWORD aligned
constexpr std::uint64_t kFactsSectionBytes = 4096;

// What the worker writes back after reading the file.
struct FactsReply {
    std::uint32_t magic;
    std::uint32_t width, height;  // developed, upright
    std::int32_t flip;            // LibRaw's
    std::uint32_t rawWidth, rawHeight;
    std::uint32_t previewWidth, previewHeight;
    std::uint64_t previewOffset, previewLength;
};

// What it writes in front of the developed pixels.
struct PixelsReply {
    std::uint32_t magic;
    std::uint32_t width, height, stride;
};
static_assert(sizeof(PixelsReply) <= kPixelsOffset);

enum WorkerExit : DWORD {
    kDone = 0,
    kBadRequest = 2,
    kNoLibrary = 3,
    kNotRaw = 4,
    kCannotDevelop = 5,
    kTooLarge = 6,
};

// 'i' reads what the file holds; 'h' develops at half size, 'f' in full.
struct Request {
    HANDLE input = nullptr, output = nullptr;
    std::uint64_t inputSize = 0, outputSize = 0;
    wchar_t mode = 0;
};

// A worker stays for one request after another: the viewer puts each in a small section both
// share, sets one event, and waits for the worker to set the other. The file's section and the
// answer's are handed over for that request alone, and the worker closes them before it answers,
// so it never holds a file the viewer may delete or rename.
constexpr std::uint32_t kMailboxMagic = 0x424D524C;  // "LRMB"
constexpr std::uint64_t kMailboxBytes = 4096;

struct Mailbox {
    std::uint32_t magic;
    std::uint32_t mode;
    std::uint64_t input, output;  // handles, as the worker sees them
    std::uint64_t inputSize, outputSize;
    std::uint32_t answer;  // a WorkerExit
};

// The three handles a worker is started with, as its environment variable says them.
struct Channel {
    HANDLE mailbox = nullptr, asked = nullptr, answered = nullptr;
};

std::wstring Describe(const Channel& c) {
    wchar_t text[128];
    std::swprintf(text, 128, L"box=%llu;ask=%llu;done=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(c.mailbox)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(c.asked)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(c.answered)));
    return text;
}

bool Parse(const wchar_t* text, Channel& c) {
    unsigned long long box = 0, ask = 0, done = 0;
    if (std::swscanf(text, L"box=%llu;ask=%llu;done=%llu", &box, &ask, &done) != 3 || !box || !ask || !done)
        return false;
    c.mailbox = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(box));
    c.asked = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(ask));
    c.answered = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(done));
    return true;
}

// The request the mailbox holds; false when it is not one.
bool Parse(const Mailbox& m, Request& r) {
    r.input = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(m.input));
    r.output = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(m.output));
    r.inputSize = m.inputSize;
    r.outputSize = m.outputSize;
    r.mode = static_cast<wchar_t>(m.mode);
    return m.magic == kMailboxMagic && (r.mode == L'i' || r.mode == L'h' || r.mode == L'f') && r.inputSize > 0 &&
           r.outputSize >= kPixelsOffset && r.outputSize <= platform::kMemoryBudget + kPixelsOffset;
}

// LibRaw's C functions, from libraw.dll in the program's own folder.
struct LibRaw {
    libraw_data_t* (*init)(unsigned int) = nullptr;
    int (*open_buffer)(libraw_data_t*, const void*, size_t) = nullptr;
    int (*adjust_sizes_info_only)(libraw_data_t*) = nullptr;
    int (*unpack)(libraw_data_t*) = nullptr;
    int (*dcraw_process)(libraw_data_t*) = nullptr;
    libraw_processed_image_t* (*dcraw_make_mem_image)(libraw_data_t*, int*) = nullptr;
    void (*dcraw_clear_mem)(libraw_processed_image_t*) = nullptr;
    void (*close)(libraw_data_t*) = nullptr;

    bool Load() {
        const HMODULE module = LoadBesideProgram({L"libraw.dll"});
        if (!module) return false;
        bool all = true;
        const auto get = [&](auto& function, const char* name) { all = GetExport(module, function, name) && all; };
        get(init, "libraw_init");
        get(open_buffer, "libraw_open_buffer");
        get(adjust_sizes_info_only, "libraw_adjust_sizes_info_only");
        get(unpack, "libraw_unpack");
        get(dcraw_process, "libraw_dcraw_process");
        get(dcraw_make_mem_image, "libraw_dcraw_make_mem_image");
        get(dcraw_clear_mem, "libraw_dcraw_clear_mem");
        get(close, "libraw_close");
        return all;
    }
};

DWORD ReadFacts(const LibRaw& lib, libraw_data_t* lr, const Request& r) {
    lib.adjust_sizes_info_only(lr);
    FactsReply reply{kFactsMagic,    lr->sizes.iwidth,    lr->sizes.iheight,
                     lr->sizes.flip, lr->sizes.raw_width, lr->sizes.raw_height};
    if (reply.width == 0 || reply.height == 0) return kNotRaw;
    // The largest JPEG preview that lies inside the file.
    const int count = std::clamp(lr->thumbs_list.thumbcount, 0, LIBRAW_THUMBNAIL_MAXCOUNT);
    for (int i = 0; i < count; ++i) {
        const libraw_thumbnail_item_t& t = lr->thumbs_list.thumblist[i];
        if (t.tformat != LIBRAW_INTERNAL_THUMBNAIL_JPEG || t.tlength == 0 || t.toffset <= 0 ||
            static_cast<std::uint64_t>(t.toffset) > r.inputSize ||
            t.tlength > r.inputSize - static_cast<std::uint64_t>(t.toffset))
            continue;
        const std::uint64_t area = std::uint64_t{t.twidth} * t.theight;
        const std::uint64_t best = std::uint64_t{reply.previewWidth} * reply.previewHeight;
        if (reply.previewLength != 0 && (area < best || (area == best && t.tlength <= reply.previewLength))) continue;
        reply.previewOffset = static_cast<std::uint64_t>(t.toffset);
        reply.previewLength = t.tlength;
        reply.previewWidth = t.twidth;
        reply.previewHeight = t.theight;
    }
    MappedView out(MapViewOfFile(r.output, FILE_MAP_WRITE, 0, 0, sizeof reply));
    if (!out) return kBadRequest;
    std::memcpy(out.get(), &reply, sizeof reply);
    return kDone;
}

DWORD Develop(const LibRaw& lib, libraw_data_t* lr, const Request& r) {
    if (lib.unpack(lr) != LIBRAW_SUCCESS) return kCannotDevelop;
    if (lib.dcraw_process(lr) != LIBRAW_SUCCESS) return kCannotDevelop;
    int error = 0;
    libraw_processed_image_t* image = lib.dcraw_make_mem_image(lr, &error);
    if (!image) return error == LIBRAW_TOO_BIG || error == LIBRAW_UNSUFFICIENT_MEMORY ? kTooLarge : kCannotDevelop;
    const struct Clear {
        const LibRaw& lib;
        libraw_processed_image_t* image;
        ~Clear() { lib.dcraw_clear_mem(image); }
    } clear{lib, image};
    const int colours = image->colors;
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (colours != 3 && colours != 1) || image->width == 0 ||
        image->height == 0)
        return kCannotDevelop;
    const std::uint32_t width = image->width, height = image->height;
    const std::uint32_t stride = (width * 3 + 3) & ~3u;
    if (std::uint64_t{image->data_size} < std::uint64_t{width} * height * colours) return kCannotDevelop;
    if (kPixelsOffset + std::uint64_t{stride} * height > r.outputSize) return kTooLarge;
    MappedView out(MapViewOfFile(r.output, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(r.outputSize)));
    if (!out) return kBadRequest;
    auto* base = static_cast<std::uint8_t*>(out.get());
    // LibRaw gives RGB rows, upright; a DIB section holds BGR.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = image->data + static_cast<std::size_t>(y) * width * colours;
        std::uint8_t* to = base + kPixelsOffset + static_cast<std::size_t>(y) * stride;
        for (std::uint32_t x = 0; x < width; ++x, from += colours, to += 3) {
            to[0] = from[colours == 3 ? 2 : 0];
            to[1] = from[colours == 3 ? 1 : 0];
            to[2] = from[0];
        }
    }
    const PixelsReply reply{kPixelsMagic, width, height, stride};
    std::memcpy(base, &reply, sizeof reply);
    return kDone;
}

DWORD Work(const LibRaw& lib, const Request& r) {
    MappedView input(MapViewOfFile(r.input, FILE_MAP_READ, 0, 0, 0));
    if (!input) return kBadRequest;
    libraw_data_t* lr = lib.init(0);
    if (!lr) return kCannotDevelop;
    const struct Close {
        const LibRaw& lib;
        libraw_data_t* lr;
        ~Close() { lib.close(lr); }
    } close{lib, lr};
    // LibRaw's own limit on what it allocates for the sensor's data.
    lr->rawparams.max_raw_memory_mb = static_cast<unsigned>(platform::kMemoryBudget >> 20);
    // As `dcraw_emu -w -W -g 2.4 12.92` develops: the camera's white balance, no automatic
    // brightening, the sRGB tone curve (sRGB primaries are LibRaw's default output).
    lr->params.use_camera_wb = 1;
    lr->params.no_auto_bright = 1;
    lr->params.gamm[0] = 1 / 2.4;
    lr->params.gamm[1] = 12.92;
    lr->params.output_bps = 8;
    lr->params.half_size = r.mode == L'h' ? 1 : 0;
    const int opened = lib.open_buffer(lr, input.get(), static_cast<size_t>(r.inputSize));
    if (opened == LIBRAW_TOO_BIG) return kTooLarge;
    if (opened != LIBRAW_SUCCESS) return kNotRaw;
    return r.mode == L'i' ? ReadFacts(lib, lr, r) : Develop(lib, lr, r);
}

// LibRaw's flip as an EXIF orientation: dcraw's table, the other way round.
int OrientationOfFlip(int flip) {
    static constexpr int kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? kOrientation[flip] : 1;
}

// A worker that stays, as the viewer sees it.
class RawWorkerProcess {
public:
    // Starts one; fails when it cannot.
    RawWorkerProcess() {
        mailbox_ = Handle(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             static_cast<DWORD>(kMailboxBytes), nullptr));
        asked_ = Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        answered_ = Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!mailbox_ || !asked_ || !answered_) Fail("cannot start the RAW worker");
        box_ = MappedView(MapViewOfFile(mailbox_.get(), FILE_MAP_WRITE, 0, 0, sizeof(Mailbox)));
        if (!box_) Fail("cannot start the RAW worker");
        // The inheritable copies live only until the worker has its own.
        const Handle mailbox = InheritableCopy(mailbox_.get());
        const Handle asked = InheritableCopy(asked_.get());
        const Handle answered = InheritableCopy(answered_.get());
        process_ = StartWorker(kWorkerVariable, Describe(Channel{mailbox.get(), asked.get(), answered.get()}),
                               {mailbox.get(), asked.get(), answered.get()});
    }
    RawWorkerProcess(const RawWorkerProcess&) = delete;
    RawWorkerProcess& operator=(const RawWorkerProcess&) = delete;
    // A worker no longer kept holds nothing worth a goodbye: it is ended.
    ~RawWorkerProcess() {
        if (process_) TerminateProcess(process_.get(), 0);
    }

    [[nodiscard]] bool Alive() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    [[nodiscard]] DWORD Id() const { return GetProcessId(process_.get()); }

    // Hands the worker one request over `input` (the file's section) and `output` (the answer's),
    // and waits for its answer: a WorkerExit, or the worker's exit code when it ended instead.
    // Cancel and the time limit end the worker, as do failures to hand the request over.
    DWORD Serve(HANDLE input, std::uint64_t inputSize, HANDLE output, std::uint64_t outputSize, wchar_t mode,
                const DecodeRequest& request, DWORD timeLimitMs) {
        Mailbox m{kMailboxMagic, static_cast<std::uint32_t>(mode), 0, 0, inputSize, outputSize, 0};
        HANDLE remoteInput = nullptr, remoteOutput = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), input, process_.get(), &remoteInput, FILE_MAP_READ, FALSE, 0) ||
            !DuplicateHandle(GetCurrentProcess(), output, process_.get(), &remoteOutput, FILE_MAP_WRITE, FALSE, 0)) {
            // Whatever was handed over goes with the worker.
            TerminateProcess(process_.get(), 1);
            Fail("cannot hand the file over to its worker");
        }
        m.input = reinterpret_cast<std::uintptr_t>(remoteInput);
        m.output = reinterpret_cast<std::uintptr_t>(remoteOutput);
        std::memcpy(box_.get(), &m, sizeof m);
        SetEvent(asked_.get());
        const std::optional<DWORD> ended =
            WaitForAnswer(process_.get(), answered_.get(), timeLimitMs, request,
                          mode == L'i' ? "the RAW file took too long to read" : "the RAW took too long to develop");
        if (ended) return *ended;
        std::memcpy(&m, box_.get(), sizeof m);
        return m.answer;
    }

private:
    Handle mailbox_, asked_, answered_, process_;
    MappedView box_;
};

// One worker is kept between requests, so that only the first RAW pays for starting one; a second
// request meanwhile (the read-ahead beside an open) starts a second worker, which ends when done.
// A worker may be started ahead, before the first request: that request then waits for it rather
// than start another.
class RawWorkers {
public:
    std::unique_ptr<RawWorkerProcess> Take(const DecodeRequest& request) {
        {
            std::unique_lock lock(mutex_);
            while (starting_) {
                CheckCancel(request);
                started_.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (idle_ && idle_->Alive()) return std::move(idle_);
            idle_.reset();
        }
        return std::make_unique<RawWorkerProcess>();
    }
    void Keep(std::unique_ptr<RawWorkerProcess> worker) {
        const std::lock_guard lock(mutex_);
        if (!idle_) idle_ = std::move(worker);
    }
    // Starts a worker to keep, unless one is kept or starting.
    void Prepare() {
        {
            const std::lock_guard lock(mutex_);
            if (starting_ || (idle_ && idle_->Alive())) return;
            starting_ = true;
        }
        std::unique_ptr<RawWorkerProcess> worker;
        try {
            worker = std::make_unique<RawWorkerProcess>();
        } catch (const std::exception& e) {
            TraceFailure(L"starting the RAW worker ahead", e);
        }
        {
            const std::lock_guard lock(mutex_);
            if (worker && !idle_) idle_ = std::move(worker);
            starting_ = false;
        }
        started_.notify_all();
    }
    DWORD IdleId() {
        const std::lock_guard lock(mutex_);
        return idle_ && idle_->Alive() ? idle_->Id() : 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable started_;
    bool starting_ = false;
    std::unique_ptr<RawWorkerProcess> idle_;
};

// Never destroyed: a worker still kept at exit ends with the workers' job.
RawWorkers& Workers() {
    static auto* workers = new RawWorkers;
    return *workers;
}

// Runs one request over `file` in a worker, with an answer section of `outputSize` bytes.
Handle RunWorker(const PictureFile& file, wchar_t mode, std::uint64_t outputSize, const DecodeRequest& request,
                 DWORD timeLimitMs) {
    Handle input(CreateFileMappingW(file.handle(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!input) Fail("cannot read the RAW file");
    Handle output(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(outputSize >> 32), static_cast<DWORD>(outputSize), nullptr));
    if (!output) Fail("not enough memory for the RAW picture");
    std::unique_ptr<RawWorkerProcess> worker = Workers().Take(request);
    const DWORD code = worker->Serve(input.get(), file.size(), output.get(), outputSize, mode, request, timeLimitMs);
    // A worker that answered is kept for the next request; one that ended, or has no library, is not.
    if (code == kDone || code == kNotRaw || code == kTooLarge || code == kCannotDevelop)
        Workers().Keep(std::move(worker));
    if (code != kDone) Trace(L"the RAW worker answered with code " + std::to_wstring(code));
    switch (code) {
        case kDone: return output;
        case kNoLibrary: throw platform::Error("the RAW library (libraw.dll) is missing beside the program");
        case kNotRaw: throw platform::Error("not a RAW file that can be read");
        case kTooLarge: throw platform::TooLargeToOpen();
        case kWorkerCrashed: throw platform::Error("the RAW file made its reader fail");
        default: throw platform::Error("the RAW file cannot be developed");
    }
}

}  // namespace

std::optional<int> RunAsRawWorker() {
    // A fault in LibRaw ends the worker with a code, and no crash dialog.
    const std::optional<std::wstring> text = TakeWorkerRequest(kWorkerVariable);
    if (!text) return std::nullopt;
    Mark(L"raw-worker-up");
    Channel channel;
    if (!Parse(text->c_str(), channel)) return static_cast<int>(kBadRequest);
    MappedView box(MapViewOfFile(channel.mailbox, FILE_MAP_WRITE, 0, 0, sizeof(Mailbox)));
    if (!box) return static_cast<int>(kBadRequest);
    LibRaw lib;
    const bool loaded = lib.Load();
    Mark(L"raw-worker-lib");
    // The worker ends with the viewer's job, or when the viewer ends it.
    while (WaitForSingleObject(channel.asked, INFINITE) == WAIT_OBJECT_0) {
        Mailbox m{};
        std::memcpy(&m, box.get(), sizeof m);
        Request r;
        const bool valid = Parse(m, r);
        m.answer = !valid ? kBadRequest : !loaded ? kNoLibrary : Work(lib, r);
        CloseHandle(r.input);
        CloseHandle(r.output);
        std::memcpy(box.get(), &m, sizeof m);
        SetEvent(channel.answered);
    }
    return static_cast<int>(kBadRequest);
}

void PrepareRawWorker() {
    Workers().Prepare();
}

DWORD IdleRawWorker() {
    return Workers().IdleId();
}

RawFacts ReadRawFacts(const PictureFile& file, const DecodeRequest& request, DWORD timeLimitMs) {
    const Handle output = RunWorker(file, L'i', kFactsSectionBytes, request, timeLimitMs);
    FactsReply reply{};
    {
        MappedView view(MapViewOfFile(output.get(), FILE_MAP_READ, 0, 0, sizeof reply));
        if (!view) Fail("cannot read what the RAW file holds");
        std::memcpy(&reply, view.get(), sizeof reply);
    }
    if (reply.magic != kFactsMagic || reply.width == 0 || reply.height == 0 || reply.width > INT_MAX / 4 ||
        reply.height > INT_MAX / 4)
        throw platform::Error("the RAW worker gave back nothing");
    RawFacts facts;
    facts.developed = {static_cast<int>(reply.width), static_cast<int>(reply.height)};
    facts.orientation = OrientationOfFlip(reply.flip);
    facts.rawWidth = reply.rawWidth;
    facts.rawHeight = reply.rawHeight;
    if (reply.previewLength > 0 && reply.previewOffset < file.size() &&
        reply.previewLength <= file.size() - reply.previewOffset) {
        facts.previewOffset = reply.previewOffset;
        facts.previewLength = reply.previewLength;
        facts.previewWidth = reply.previewWidth;
        facts.previewHeight = reply.previewHeight;
    }
    return facts;
}

namespace {

platform::PixelSize HalfOf(platform::PixelSize s) {
    return {(s.width + 1) / 2, (s.height + 1) / 2};
}

}  // namespace

std::uint64_t RawDevelopmentBytes(const RawFacts& facts, bool half) {
    const platform::PixelSize out = half ? HalfOf(facts.developed) : facts.developed;
    const auto pixels = static_cast<std::uint64_t>(out.width) * static_cast<std::uint64_t>(out.height);
    // The sensor's data at 16 bits, the four-colour image at 4 x 16 bits, the 8-bit RGB result.
    return std::uint64_t{facts.rawWidth} * facts.rawHeight * 2 + pixels * 8 + pixels * 3;
}

std::shared_ptr<Win32Picture> DevelopRaw(const PictureFile& file, const RawFacts& facts, bool half,
                                         const DecodeRequest& request, DWORD timeLimitMs) {
    const platform::PixelSize out = half ? HalfOf(facts.developed) : facts.developed;
    const std::uint64_t pixelBytes =
        platform::BitmapBytes(static_cast<std::uint64_t>(out.width), static_cast<std::uint64_t>(out.height));
    platform::CheckBudget(pixelBytes, RawDevelopmentBytes(facts, half));
    // A sensor without a colour mosaic has no half size: LibRaw develops it in full. The section
    // has room for that; only the pages written take memory.
    const std::uint64_t room = platform::BitmapBytes(static_cast<std::uint64_t>(facts.developed.width),
                                                     static_cast<std::uint64_t>(facts.developed.height));
    Handle output = RunWorker(file, half ? L'h' : L'f', kPixelsOffset + room, request, timeLimitMs);
    PixelsReply reply{};
    {
        MappedView view(MapViewOfFile(output.get(), FILE_MAP_READ, 0, 0, sizeof reply));
        if (!view) Fail("cannot read the developed RAW");
        std::memcpy(&reply, view.get(), sizeof reply);
    }
    if (reply.magic != kPixelsMagic || reply.width == 0 || reply.height == 0 ||
        reply.stride != ((reply.width * 3 + 3) & ~3u) ||
        kPixelsOffset + std::uint64_t{reply.stride} * reply.height > kPixelsOffset + room)
        throw platform::Error("the RAW worker gave back no picture");
    const int width = static_cast<int>(reply.width), height = static_cast<int>(reply.height);
    // The pixels stay where the worker put them: the picture maps the same section.
    Pixels pixels = Pixels::OverSection(std::move(output), kPixelsOffset, width, height);
    // In full, the picture is what was developed; at half size it stands for the full size.
    if (!half || (width == facts.developed.width && height == facts.developed.height))
        return Win32Picture::Make(std::move(pixels), width, height, {});
    return Win32Picture::Make(std::move(pixels), facts.developed.width, facts.developed.height, {4, 8});
}

namespace {

// A preview a little smaller than the view is enlarged to cover it, as the view would draw it:
// the view then asks for no sharper picture until it shows more than that, and the RAW is
// developed only for 1:1 or a zoom past the preview.
std::shared_ptr<Win32Picture> CoveringTheNeed(std::shared_ptr<Win32Picture> preview, platform::PixelSize need) {
    const Pixels& held = preview->pixels();
    if (held.width() >= need.width && held.height() >= need.height) return preview;
    const double scale =
        std::max(static_cast<double>(need.width) / held.width(), static_cast<double>(need.height) / held.height());
    const int width = std::min(preview->PixelWidth(), static_cast<int>(std::ceil(held.width() * scale)));
    const int height = std::min(preview->PixelHeight(), static_cast<int>(std::ceil(held.height() * scale)));
    Pixels larger = Pixels::Create(width, height, false);
    platform::EnlargeBgr24Part(held.bits(), held.width(), held.height(), held.stride(), width, height,
                               {0, 0, width, height}, larger.bits(), larger.stride(), true);
    auto picture =
        Win32Picture::Make(std::move(larger), preview->PixelWidth(), preview->PixelHeight(), preview->rescale());
    picture->SetColoursManaged(preview->ColoursManaged());
    picture->SetScreenOnly(preview->ScreenOnly());
    return picture;
}

}  // namespace

std::shared_ptr<Win32Picture> DecodeRaw(const PictureFile& file, const platform::PictureFacts&,
                                        const DecodeRequest& request) {
    Mark(L"raw-read");
    const RawFacts facts = ReadRawFacts(file, request);
    Mark(L"raw-facts");
    const platform::PixelSize need{std::min(request.need.width, facts.developed.width),
                                   std::min(request.need.height, facts.developed.height)};
    // 1:1 of the whole picture is the development's; anything less, the preview's when it covers it.
    const bool oneToOne = need.width >= facts.developed.width && need.height >= facts.developed.height;
    if (!request.whole) {
        if (facts.previewLength > 0 && !oneToOne) {
            try {
                return CoveringTheNeed(
                    DecodeJpegPart(file, {facts.previewOffset, facts.previewLength, facts.orientation, facts.developed},
                                   request),
                    need);
            } catch (const Cancelled&) {
                throw;
            } catch (const platform::Error& e) {
                // A preview too small, or damaged: the RAW itself is developed instead.
                Trace(L"the RAW's preview is not shown: " + Wide(e.what()));
            }
        }
        const platform::PixelSize half = HalfOf(facts.developed);
        if (half.width >= need.width && half.height >= need.height) return DevelopRaw(file, facts, true, request);
    }
    return DevelopRaw(file, facts, false, request);
}

}  // namespace lc::win32

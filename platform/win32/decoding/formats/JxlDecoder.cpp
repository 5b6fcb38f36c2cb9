#include "platform/win32/decoding/formats/JxlDecoder.h"

#include <jxl/decode.h>

#include <algorithm>
#include <optional>

#include "platform/picture/JxlHeader.h"
#include "platform/picture/PictureRules.h"
#include "platform/win32/decoding/DecoderKit.h"
#include "platform/win32/decoding/ScaledRows.h"
#include "platform/win32/decoding/formats/jxl/JxlColours.h"
#include "platform/win32/decoding/formats/jxl/JxlFrames.h"
#include "platform/win32/decoding/formats/jxl/JxlSession.h"
#include "platform/win32/decoding/formats/jxl/RowAssembly.h"

namespace lc::win32 {

std::shared_ptr<Win32Picture> DecodeJxl(const PictureFile& file, const platform::PictureFacts& facts,
                                        const DecodeRequest& request) {
    JxlSession session(file, request.cancel,
                       JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
    JxlDecoder* d = session.get();

    JxlColours colours;  // before the rows that read its curve, so it outlives them
    std::optional<ScaledRows> rows;
    std::optional<RowAssembly> assembly;
    JxlPixelFormat format{};
    JxlBasicInfo info{};
    JxlFrameHeader frame{};
    bool whole = false;  // the frame asked for came whole
    for (;;) {
        const JxlDecoderStatus status = session.Next();
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) RefuseJxl("libjxl cannot read the header");
            // libjxl turns the picture upright: the size as shown.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            const std::uint32_t w = turned ? info.ysize : info.xsize, h = turned ? info.xsize : info.ysize;
            // The budget was sized from our own reading of the header: libjxl must read the same.
            if (w != facts.width || h != facts.height) RefuseJxl("libjxl reads another size than the header declares");
            if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) throw platform::TooLargeToOpen();
            format = JxlRowFormat(d, info);
            const std::size_t heldRows = std::min<std::size_t>(h, kJxlHeldRows);
            // The budget, checked again for the size libjxl read, before any of the picture exists.
            rows.emplace(static_cast<int>(w), static_cast<int>(h),
                         facts.decoderBytes + kJxlInputChunk * 2 +
                             JxlExtraBytes(info, w, heldRows, static_cast<int>(format.num_channels)),
                         request);
            assembly.emplace(*rows, static_cast<int>(w), static_cast<int>(format.num_channels), heldRows);
            // The frame on show of an animation, decoded again (sharper, or whole for a copy).
            if (info.have_animation && request.frame > 0) JxlDecoderSkipFrames(d, request.frame);
            continue;
        }
        if (status == JXL_DEC_COLOR_ENCODING) {
            // The colours the rows will come in, converted at the scale shown.
            if (rows && assembly) {
                colours = JxlColours::Read(d, info.intensity_target);
                colours.ApplyTo(*rows, request.colours);
                colours.Adjust(format);
                assembly->SetCurve(colours.Curve());
            }
            continue;
        }
        if (status == JXL_DEC_FRAME) {
            if (JxlDecoderGetFrameHeader(d, &frame) != JXL_DEC_SUCCESS) frame = JxlFrameHeader{};
            continue;
        }
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (!assembly) RefuseJxl("the picture came before its header");
            if (!SendRows(d, format, *assembly)) RefuseJxl("libjxl refused the rows' format");
            continue;
        }
        if (status == JXL_DEC_FULL_IMAGE || status == JXL_DEC_SUCCESS) {  // the first frame is whole
            whole = status == JXL_DEC_FULL_IMAGE;
            break;
        }
        // An error, or the data ended early.
        CheckCancel(request);
        if (session.refused()) throw platform::TooLargeToOpen();
        if (assembly && assembly->failed()) RefuseJxl("its rows could not be kept");
        if (rows && assembly && assembly->rowsDone() > 0) break;  // what was decoded is shown
        RefuseJxl(status == JXL_DEC_NEED_MORE_INPUT ? "the file ends before the picture"
                                                    : "libjxl found the data broken");
    }
    if (!rows) RefuseJxl("the file holds no picture");
    CheckCancel(request);
    if (assembly && assembly->failed()) RefuseJxl("its rows could not be kept");
    auto picture = rows->Finish();
    // An animation plays from the frame on show, when it has others.
    if (whole && info.have_animation && (!frame.is_last || request.frame > 0))
        picture->SetAnimation(
            {request.frame,
             platform::JxlFrameDelayMs(frame.duration, info.animation.tps_numerator, info.animation.tps_denominator),
             OpenJxlFrames});
    return picture;
}

}  // namespace lc::win32

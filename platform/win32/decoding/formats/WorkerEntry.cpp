/*
 * Asks the metafile worker first; only when it gives nothing does the RAW worker's answer decide.
 */
#include "platform/win32/decoding/formats/WorkerEntry.h"

#include "platform/win32/decoding/formats/MetafileWorker.h"
#include "platform/win32/decoding/formats/RawWorker.h"

namespace lc::win32 {

std::optional<int> RunAsWorker() {
    if (const auto metafile = RunAsMetafileWorker()) return metafile;
    return RunAsRawWorker();
}

}  // namespace lc::win32

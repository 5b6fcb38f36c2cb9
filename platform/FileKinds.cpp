#include "platform/FileKinds.h"

#include <algorithm>

namespace lc::platform {

namespace {

// Each ending of the rows `take` keeps, as ";*.END", in the table's order.
template <class Take>
std::wstring Wildcards(Take take) {
    std::wstring out;
    for (const FileKind& k : kFileKinds) {
        if (!take(k)) continue;
        for (std::size_t at = 0; at <= k.endings.size();) {
            const std::size_t end = std::min(k.endings.find(L';', at), k.endings.size());
            out += L";*.";
            out += k.endings.substr(at, end - at);
            at = end + 1;
        }
    }
    return out;
}

}  // namespace

std::wstring ListPattern() {
    return Wildcards([](const FileKind& k) { return k.listed; }).substr(1);
}

std::wstring MorePattern(bool FileKind::*which) {
    return Wildcards([which](const FileKind& k) { return k.*which && !k.listed; });
}

}  // namespace lc::platform

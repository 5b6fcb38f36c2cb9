/*
 * Decodes UTF-8 by hand, one sequence at a time, and writes each code point as one wide character
 * or, where wchar_t has 16 bits, as a surrogate pair. A malformed sequence yields one replacement
 * character, and decoding goes on at the next byte, so the valid characters after it are kept.
 */
#include "platform/Utf8.h"

namespace lc::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void Append(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D, and its
        // low ten bits, 0x200, give 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

}  // namespace

std::wstring WidenUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0, least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            Append(out, kReplacement);
            ++i;
            continue;
        }
        // The last continuation byte must lie inside the text, so a sequence cut off at the end
        // fails as a whole.
        bool whole = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; whole && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                whole = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not characters.
        if (!whole || c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            Append(out, kReplacement);
            // Only the lead byte is used up; each of its continuation bytes then fails as a lead
            // byte and becomes a replacement of its own.
            ++i;
            continue;
        }
        Append(out, c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

}  // namespace lc::platform

/*
 * Reads the container directory and MicroVideoOffset out of a JPEG's XMP block by plain text
 * search, and rewrites Item:Length digits in place. Property finds one property's value within a
 * slice of the XMP text and reports where it lies, so ReadXmpDirectory can record each item's
 * Item:Length position in the file. WithItemLengths reads the directory again, then splices new
 * digits over those positions in order and hands the rebuilt payload to ReplaceSegment.
 */
#include "platform/picture/XmpDirectory.h"

#include <string_view>

#include "platform/picture/ExifEdit.h"

namespace lc::platform {

namespace {

// Twenty-eight characters plus their NUL, 29 bytes in all; the XMP text begins right after them in
// the segment's payload.
constexpr std::string_view kXmp("http://ns.adobe.com/xap/1.0/\0", 29);

// A decimal number of at most 15 digits (lengths beyond any file are refused, not wrapped).
std::optional<std::uint64_t> Number(std::string_view digits) {
    // Fifteen digits reach at most 999,999,999,999,999, far below 2^64, so the sum below cannot
    // wrap.
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

struct Value {
    std::string_view text;
    std::size_t at = 0;  // in the XMP text
};

// The value of property `name` inside `scope` (which starts at `offset` in the text), written as
// an attribute (name="v") or as an element (<name>v</name>).
std::optional<Value> Property(std::string_view scope, std::size_t offset, std::string_view name) {
    // Each occurrence is tried in turn; a match that fails the checks below moves on to the next
    // one.
    for (std::size_t at = scope.find(name); at != std::string_view::npos; at = scope.find(name, at + 1)) {
        std::size_t v = at + name.size();
        // An attribute must follow whitespace, so "Item:Mime" inside "XItem:Mime" is skipped.
        const bool element = at > 0 && scope[at - 1] == '<';
        if (!element && (at == 0 || (scope[at - 1] != ' ' && scope[at - 1] != '\t' && scope[at - 1] != '\n' &&
                                     scope[at - 1] != '\r')))
            continue;  // a longer name that ends in this one
        while (v < scope.size() && (scope[v] == ' ' || scope[v] == '\n' || scope[v] == '\r' || scope[v] == '\t')) ++v;
        if (v >= scope.size()) return std::nullopt;
        char close = 0;
        // For the text <Item:Mime>image/jpeg</Item:Mime> the value ends at the next '<'. For
        // Item:Length="1234" it ends at the closing quote that matches the opening one.
        if (element && scope[v] == '>') {
            close = '<';
        } else if (!element && scope[v] == '=') {
            ++v;
            while (v < scope.size() && (scope[v] == ' ' || scope[v] == '\n' || scope[v] == '\r' || scope[v] == '\t'))
                ++v;
            if (v >= scope.size() || (scope[v] != '"' && scope[v] != '\'')) continue;
            close = scope[v];
        } else {
            continue;
        }
        ++v;
        const std::size_t end = scope.find(close, v);
        if (end == std::string_view::npos) return std::nullopt;
        // The position is given in the whole text, not the scope, so callers can find the digits
        // in the file.
        return Value{scope.substr(v, end - v), offset + v};
    }
    return std::nullopt;
}

}  // namespace

std::optional<XmpDirectory> ReadXmpDirectory(std::span<const std::uint8_t> jpeg) {
    const auto seg = FindSegment(jpeg, 0xE1, kXmp);
    if (!seg) return std::nullopt;
    XmpDirectory dir;
    dir.segment = *seg;
    const std::size_t textAt = seg->payload + kXmp.size();
    // The text is bounded by the segment's own length, less the identifier.
    const std::string_view text(reinterpret_cast<const char*>(jpeg.data() + textAt), seg->length - kXmp.size());
    if (const auto v = Property(text, 0, "GCamera:MicroVideoOffset")) dir.microVideoOffset = Number(v->text);
    const std::size_t start = text.find("<Container:Directory");
    if (start == std::string_view::npos) return dir;
    // Without a closing tag the items run to the end of the text.
    std::size_t end = text.find("</Container:Directory", start);
    if (end == std::string_view::npos) end = text.size();
    constexpr std::string_view kItem = "<Container:Item";
    for (std::size_t at = text.find(kItem, start); at != std::string_view::npos && at < end;) {
        std::size_t next = text.find(kItem, at + kItem.size());
        // Each item's scope stops at the next item or at the directory's end, so one item's
        // properties are never read as the next one's.
        if (next == std::string_view::npos || next > end) next = end;
        const std::string_view scope = text.substr(at, next - at);
        XmpItem item;
        if (const auto v = Property(scope, at, "Item:Semantic")) item.semantic = v->text;
        if (const auto v = Property(scope, at, "Item:Mime")) item.mime = v->text;
        // Padding that does not read as a number counts as 0, while an unreadable length stays
        // empty.
        if (const auto v = Property(scope, at, "Item:Padding")) item.padding = Number(v->text).value_or(0);
        if (const auto v = Property(scope, at, "Item:Length")) {
            item.length = Number(v->text);
            item.lengthAt = textAt + v->at;
            item.lengthDigits = v->text.size();
        }
        dir.items.push_back(std::move(item));
        at = next;
    }
    return dir;
}

std::optional<std::vector<std::uint8_t>> WithItemLengths(std::span<const std::uint8_t> jpeg,
                                                         const std::vector<std::optional<std::uint64_t>>& lengths) {
    // The directory is read from this very file, so the positions spliced below are current.
    const auto dir = ReadXmpDirectory(jpeg);
    if (!dir || dir->items.size() != lengths.size()) return std::nullopt;
    const Segment& seg = dir->segment;
    std::vector<std::uint8_t> payload;
    std::size_t copied = seg.payload;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (!lengths[i]) continue;
        const XmpItem& item = dir->items[i];
        // The positions must rise in directory order, and the item must already have readable
        // digits to replace.
        if (!item.length || item.lengthAt < copied) return std::nullopt;
        payload.insert(payload.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(copied),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(item.lengthAt));
        // Old digits "1234" replaced by 98765 make the payload one byte longer.
        const std::string digits = std::to_string(*lengths[i]);
        payload.insert(payload.end(), digits.begin(), digits.end());
        copied = item.lengthAt + item.lengthDigits;
    }
    payload.insert(payload.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(copied),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(seg.payload + seg.length));
    return ReplaceSegment(jpeg, seg, payload);
}

}  // namespace lc::platform

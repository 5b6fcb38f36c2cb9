/*
 * Builds a Win32 popup menu from a design's items and keeps one PopupItem for each design id. Each
 * PopupItem reads and writes its own caption in the shared menu by command id. Track shows the
 * menu and turns the command chosen back into a design id.
 */
#include "platform/win32/windows/PopupMenu.h"

#include "platform/win32/windows/EventSink.h"

namespace lc::win32 {

namespace {

// Item identifiers start here, so that 0 stays "nothing chosen".
constexpr UINT kFirstId = 100;

}  // namespace

// Reads in two calls: first without a buffer to learn the length, then into a buffer one longer
// for the null. After that, cch gives the length actually copied.
std::wstring PopupItem::Caption() const {
    return AsPlatformError([&] {
        MENUITEMINFOW mi{sizeof mi};
        mi.fMask = MIIM_FTYPE | MIIM_STRING;
        mi.dwTypeData = nullptr;
        if (!GetMenuItemInfoW(menu_, id_, FALSE, &mi)) Fail("cannot read the menu item");
        // Separators read back as "-", the same caption the constructor takes for them.
        if (mi.fType & MFT_SEPARATOR) return std::wstring(L"-");
        std::wstring text(mi.cch + 1, L'\0');
        mi.dwTypeData = text.data();
        mi.cch = static_cast<UINT>(text.size());
        if (!GetMenuItemInfoW(menu_, id_, FALSE, &mi)) Fail("cannot read the menu item");
        text.resize(mi.cch);
        return text;
    });
}

void PopupItem::SetCaption(const std::wstring& caption) {
    MENUITEMINFOW mi{sizeof mi};
    mi.fMask = MIIM_STRING;
    mi.dwTypeData = const_cast<wchar_t*>(caption.c_str());
    if (!SetMenuItemInfoW(menu_, id_, FALSE, &mi)) Fail("cannot set the menu item");
}

PopupMenu::PopupMenu(const std::vector<platform::MenuItemDesign>& items) : menu_(CreatePopupMenu()) {
    if (!menu_) Fail("cannot create the popup menu");
    for (const auto& item : items) {
        // Design id 3 becomes command 103.
        const UINT id = kFirstId + static_cast<UINT>(item.id);
        const BOOL added = item.caption == L"-" ? AppendMenuW(menu_.get(), MF_SEPARATOR, id, nullptr)
                                                : AppendMenuW(menu_.get(), MF_STRING | (item.enabled ? 0u : MF_GRAYED),
                                                              id, item.caption.c_str());
        if (!added) Fail("cannot build the popup menu");
        items_[item.id] = std::make_unique<PopupItem>(menu_.get(), id);
    }
}

platform::MenuItem& PopupMenu::Item(platform::MenuId id) {
    const auto it = items_.find(id);
    // An unknown id throws rather than handing back some other item.
    if (it == items_.end()) throw platform::Error("no such menu item");
    return *it->second;
}

std::optional<platform::MenuId> PopupMenu::Track(HWND owner, POINT at) const {
    // The owner must be in front, or the menu does not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const auto id = static_cast<UINT>(TrackPopupMenu(
        menu_.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0, owner, nullptr));
    // Posting an empty message to the owner once the menu returns is the usual step that goes with
    // SetForegroundWindow above.
    PostMessageW(owner, WM_NULL, 0, 0);
    // With TPM_RETURNCMD, 0 means nothing was chosen, so it maps to nullopt; 103 maps back to 3.
    if (id < kFirstId) return std::nullopt;
    return static_cast<platform::MenuId>(id - kFirstId);
}

}  // namespace lc::win32

// The popup menu: built from the design's items, shown at a point, and its items' captions.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

class PopupItem final : public platform::MenuItem {
public:
    PopupItem(HMENU menu, UINT id) : menu_(menu), id_(id) {}
    std::wstring Caption() const override;
    void SetCaption(const std::wstring& caption) override;

private:
    HMENU menu_;
    UINT id_;
};

class PopupMenu {
public:
    explicit PopupMenu(const std::vector<platform::MenuItemDesign>& items);

    [[nodiscard]] HMENU handle() const { return menu_.get(); }
    [[nodiscard]] platform::MenuItem& Item(platform::MenuId id);
    // Shows the menu at a point of the screen for `owner` and waits; the item chosen, if any.
    [[nodiscard]] std::optional<platform::MenuId> Track(HWND owner, POINT at) const;

private:
    Menu menu_;
    std::map<platform::MenuId, std::unique_ptr<PopupItem>> items_;
};

}  // namespace lc::win32

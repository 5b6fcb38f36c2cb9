/*
 * Shows a task dialog over the owner when the destination folder already holds the file's name,
 * and turns the pressed button into a ClashAnswer. Whether Replace is offered, and the explanatory
 * text, follow `replaceable`; Cancel, Escape or closing the dialog all give Cancel.
 */
#include "platform/win32/files/ClashQuestion.h"

#include <commctrl.h>

#include "platform/win32/services/Handles.h"

namespace lc::win32 {

namespace {

// Own button ids, kept clear of IDCANCEL, which the Cancel button and closing the dialog return.
constexpr int kReplace = 101, kKeepBoth = 102;

}  // namespace

ClashAnswer AskClash(HWND owner, platform::Transfer how, const std::wstring& name, const std::wstring& folder,
                     const std::wstring& freeName, bool replaceable) {
    const bool move = how == platform::Transfer::Move;
    const TASKDIALOG_BUTTON all[] = {{kReplace, L"&Replace"}, {kKeepBoth, L"&Keep both"}};
    const std::wstring instruction = L"\"" + name + L"\" is in the folder already";
    std::wstring content = folder + L"\n\n";
    if (replaceable)
        content += L"Replace sends the file there to the Recycle Bin first. ";
    else
        content += L"That name there is the file itself or a folder's, so it cannot be replaced. ";
    content += L"Keep both names this one \"" + freeName + L"\".";
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pszWindowTitle = move ? L"Lumicrest Move" : L"Lumicrest Copy";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = instruction.c_str();
    config.pszContent = content.c_str();
    // Without `replaceable` the array is entered at Keep both, so only it and Cancel are shown.
    config.pButtons = replaceable ? all : all + 1;
    config.cButtons = replaceable ? 2 : 1;
    // Keeping both loses nothing: it is what Enter gives.
    config.nDefaultButton = kKeepBoth;
    int pressed = IDCANCEL;
    Check(TaskDialogIndirect(&config, &pressed, nullptr, nullptr), "cannot ask about the name");
    // Replace is honoured only when it was offered; any other id than Keep both counts as Cancel.
    if (pressed == kReplace && replaceable) return ClashAnswer::Replace;
    if (pressed == kKeepBoth) return ClashAnswer::KeepBoth;
    return ClashAnswer::Cancel;
}

}  // namespace lc::win32

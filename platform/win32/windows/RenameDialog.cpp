#include "platform/win32/windows/RenameDialog.h"

#include <cstdint>
#include <vector>

#include "platform/FileNames.h"
#include "platform/win32/services/Handles.h"

namespace lc::win32 {

namespace {

// A dialog template built in memory: DLGTEMPLATE, then each item's DLGITEMTEMPLATE, every one
// on a DWORD boundary, texts as UTF-16 with their null.
class Template {
public:
    void Words(std::initializer_list<WORD> words) {
        for (const WORD w : words) bytes_.push_back(w);
    }
    void Text(const wchar_t* text) {
        for (; *text; ++text) bytes_.push_back(static_cast<WORD>(*text));
        bytes_.push_back(0);
    }
    void Dword(DWORD d) { Words({LOWORD(d), HIWORD(d)}); }
    void Align() {
        if (bytes_.size() % 2) bytes_.push_back(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const wchar_t* text) {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);  // extended style
        Words({static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(cx), static_cast<WORD>(cy), id});
        Words({0xFFFF, classAtom});
        Text(text);
        Words({0});  // no creation data
    }
    [[nodiscard]] const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }
    std::vector<WORD> bytes_;
};

constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

struct State {
    std::wstring name;
    std::wstring answer;
};

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            const auto* state = reinterpret_cast<const State*>(lp);
            const HWND edit = GetDlgItem(dialog, kRenameEditId);
            SetWindowTextW(edit, state->name.c_str());
            // The name without its extension is selected, ready to be typed over.
            SendMessageW(edit, EM_SETSEL, 0, static_cast<LPARAM>(platform::StemLength(state->name)));
            SetFocus(edit);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDOK) {
                auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
                const HWND edit = GetDlgItem(dialog, kRenameEditId);
                std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
                text.resize(static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
                state->answer = std::move(text);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wp) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default: break;
    }
    return FALSE;
}

}  // namespace

std::wstring AskNewName(HINSTANCE instance, HWND owner, const std::wstring& name) {
    // Dialog units follow the dialog's font, which the system makes at the window's DPI: the
    // dialog is as large, in the eye, on every screen.
    Template t;
    t.Dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    t.Words({4, 0, 0, 240, 62});  // items, x, y, cx, cy
    t.Words({0, 0});              // no menu, the dialog class
    t.Text(kRenameDialogTitle);
    t.Words({8});
    t.Text(L"MS Shell Dlg");
    t.Item(SS_LEFT, 7, 7, 226, 9, 0xFFFF, kStatic, L"&New name:");
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 226, 14, kRenameEditId, kEdit, L"");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 40, 50, 14, IDOK, kButton, L"OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 183, 40, 50, 14, IDCANCEL, kButton, L"Cancel");
    State state{name, {}};
    const INT_PTR r = DialogBoxIndirectParamW(instance, t.get(), owner && IsWindow(owner) ? owner : nullptr, DialogProc,
                                              reinterpret_cast<LPARAM>(&state));
    if (r == -1) Fail("cannot show the rename dialog");
    return r == IDOK ? state.answer : std::wstring();
}

}  // namespace lc::win32

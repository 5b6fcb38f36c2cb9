#include "platform/win32/windows/ViewWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/picture/Resample.h"
#include "platform/win32/windows/MainWindow.h"

namespace lc::win32 {

namespace {

constexpr UINT kDropMessage = WM_APP + 1;
constexpr UINT kSharperMessage = WM_APP + 2;
constexpr UINT kFrameMessage = WM_APP + 3;
constexpr UINT kAnimateMessage = WM_APP + 4;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kLabelTimer = 2;
constexpr UINT_PTR kPointerTimer = 3;
// How long the mouse rests in full screen before the pointer hides (ms).
constexpr UINT kPointerRest = 2000;
// How long the zoom's percentage stays after a change (ms).
constexpr UINT kLabelTime = 1000;

}  // namespace

ViewWindow::ViewWindow(HINSTANCE instance, HWND parent, const Metrics& metrics, RECT place, bool stretch,
                       EventSink& sink, PictureLoader& loader)
    : m_(metrics), sink_(sink), loader_(loader), stretch_(stretch) {
    Create(instance, L"LumicrestView", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, WS_EX_CLIENTEDGE,
           WS_CHILD | WS_CLIPSIBLINGS, place.left, place.top, place.right - place.left, place.bottom - place.top,
           parent);
    clock_.emplace(hwnd(), kFrameTimer, kFrameMessage);
    dropTarget_.emplace(hwnd(), [this](std::vector<std::wstring> files) { QueueDrop(std::move(files)); });
    if (!dropTarget_->Registered()) {
        dropTarget_.reset();
        DragAcceptFiles(hwnd(), TRUE);  // no OLE: take the shell's dropped-files message
    }
}

ViewWindow::~ViewWindow() {
    clock_.reset();  // its decode stops at its next row, never waited for
    Destroy();
}

void ViewWindow::Place(int x, int y, int w, int h, UINT flags) {
    if (full_) {
        // Kept for when full screen ends.
        if (!(flags & SWP_NOMOVE)) kept_ = {x, y, x + (kept_.right - kept_.left), y + (kept_.bottom - kept_.top)};
        kept_.right = kept_.left + std::max(0, w);
        kept_.bottom = kept_.top + std::max(0, h);
        return;
    }
    if (!SetWindowPos(hwnd(), nullptr, x, y, std::max(0, w), std::max(0, h), flags | SWP_NOZORDER | SWP_NOACTIVATE))
        Fail("cannot size the view");
}

void ViewWindow::SetPicture(platform::PicturePtr picture) {
    auto shown = std::dynamic_pointer_cast<const Win32Picture>(picture);
    if (picture && !shown) throw platform::Error("not a picture of this toolkit");
    clock_->Stop();  // another picture: the last one's frames stop
    picture_ = std::move(picture);
    // An open starts at the picture's top-left, unzoomed and unturned; sharper pixels swapped in
    // later stay where they are.
    model_.Reset();
    model_.SetTurn(0);
    Show(std::move(shown));
    // With stretching off the view takes the natural size, plus the border of two pixels a side.
    if (!stretch_ && shown_) Place(0, 0, shown_->PixelWidth() + 4, shown_->PixelHeight() + 4, SWP_NOMOVE);
    StartAnimation();
}

platform::PixelSize ViewWindow::ShownSize() {
    Layout();
    const platform::PixelSize size = platform::TurnedSize(model_.Shown(), model_.Turn());  // as decoded: upright
    if (!shown_) return size;
    return {std::clamp(size.width, 1, shown_->PixelWidth()), std::clamp(size.height, 1, shown_->PixelHeight())};
}

// Started from the window's own message, once the open that set the picture is done: a player
// that cannot start fails there, where the window's guard traces it, and the first frame stays as
// a still picture.
void ViewWindow::StartAnimation() {
    if (shown_ && shown_->Animated()) PostMessageW(hwnd(), kAnimateMessage, 0, 0);
}

void ViewWindow::ShowFrame(std::shared_ptr<const Win32Picture> frame) {
    if (!frame) return;
    shown_ = std::move(frame);
    scaled_.Clear();
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::Show(std::shared_ptr<const Win32Picture> picture) {
    shown_ = std::move(picture);
    scaled_.Clear();
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::OnSharper() {
    if (!shown_ || clock_->Playing()) return;  // an animation's frames come at the size shown
    // The same picture with more pixels; the program keeps the one it set.
    std::shared_ptr<const Win32Picture> sharper;
    try {
        sharper = loader_.TakeSharper(*shown_);
    } catch (const platform::Error& e) {
        // A first look whose picture would not decode: the open it ended is a failed one.
        TraceFailure(L"decoding the picture after its first look", e);
        sink_.Raise(L"a picture that failed after its first look",
                    [](platform::FormEvents& events) { events.imgVIEW_PictureFailed(); });
        return;
    }
    if (sharper) Show(std::move(sharper));
}

void ViewWindow::SetStretch(bool on) {
    if (stretch_ == on) return;
    stretch_ = on;
    scaled_.Clear();
    InvalidateRect(hwnd(), nullptr, FALSE);
}

bool ViewWindow::Visible() const {
    return (GetWindowLongW(hwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
}
void ViewWindow::SetVisible(bool on) {
    ShowWindow(hwnd(), on ? SW_SHOWNA : SW_HIDE);
}
RECT ViewWindow::Rect() const {
    return full_ ? kept_ : RectInParent(hwnd());
}
float ViewWindow::Left() const {
    return static_cast<float>(Rect().left) * m_.tppX;
}
float ViewWindow::Top() const {
    return static_cast<float>(Rect().top) * m_.tppY;
}
float ViewWindow::Width() const {
    const RECT r = Rect();
    return static_cast<float>(r.right - r.left) * m_.tppX;
}
float ViewWindow::Height() const {
    const RECT r = Rect();
    return static_cast<float>(r.bottom - r.top) * m_.tppY;
}
void ViewWindow::SetWidth(float width) {
    CheckLength(width);
    ResetPan();
    const RECT r = Rect();
    Place(0, 0, m_.PxX(width), r.bottom - r.top, SWP_NOMOVE);
}
void ViewWindow::SetHeight(float height) {
    CheckLength(height);
    ResetPan();
    const RECT r = Rect();
    Place(0, 0, r.right - r.left, m_.PxY(height), SWP_NOMOVE);
}
void ViewWindow::Move(float left, float top, float width, float height) {
    CheckLength(width);
    CheckLength(height);
    ResetPan();
    Place(m_.PxX(left), m_.PxY(top), m_.PxX(width), m_.PxY(height), 0);
}

// A size given by the program (a size command, a resize the view follows) starts the picture at its
// top-left again, even when the size stays as it was.
void ViewWindow::ResetPan() {
    if (model_.Offset() == platform::PixelPoint{}) return;
    model_.Reset();
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::Layout() {
    RECT client{};
    GetClientRect(hwnd(), &client);
    const RECT seen = VisiblePart();
    const platform::PixelSize natural =
        shown_ ? platform::PixelSize{shown_->PixelWidth(), shown_->PixelHeight()} : platform::PixelSize{};
    model_.Layout({client.right, client.bottom}, {seen.left, seen.top, seen.right - seen.left, seen.bottom - seen.top},
                  natural, stretch_);
}

void ViewWindow::Moved() {
    Mark(L"panned");
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::Pan(platform::PanMove move) {
    Layout();
    if (model_.Pan(move)) Moved();
}

void ViewWindow::Zoom(platform::ZoomMove move) {
    if (!shown_) return;
    Layout();
    RECT client{};
    GetClientRect(hwnd(), &client);
    const platform::PixelPoint centre{client.right / 2, client.bottom / 2};
    bool changed = false;
    switch (move) {
        case platform::ZoomMove::In: changed = model_.ZoomStep(true, centre); break;
        case platform::ZoomMove::Out: changed = model_.ZoomStep(false, centre); break;
        case platform::ZoomMove::Actual: changed = model_.ZoomTo(1, centre); break;
        case platform::ZoomMove::End: changed = model_.EndZoom(); break;
    }
    if (changed) Zoomed();
}

void ViewWindow::ZoomWheel(int delta, POINT at) {
    if (!shown_ || delta == 0) return;
    Layout();
    ScreenToClient(hwnd(), &at);
    if (model_.ZoomWheel(delta, {at.x, at.y})) Zoomed();
}

void ViewWindow::Zoomed() {
    Mark(L"zoomed", std::to_wstring(std::lround(model_.Scale() * 100)) + L"%");
    note_.clear();
    label_ = true;
    SetTimer(hwnd(), kLabelTimer, kLabelTime, nullptr);
    InvalidateRect(hwnd(), nullptr, FALSE);
    UpdateWindow(hwnd());  // painted now, before the next message
}

void ViewWindow::ShowNote(const std::wstring& text) {
    Mark(L"note", text);
    note_ = text;
    label_ = true;
    if (!SetTimer(hwnd(), kLabelTimer, kLabelTime, nullptr)) Fail("cannot time the note");
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::Turn(int quarters) {
    if (!shown_) return;
    model_.SetTurn(model_.Turn() + quarters);
    scaled_.Clear();
    // As when a picture is set: with stretching off the view takes the (turned) natural size.
    const platform::PixelSize natural = model_.Natural();
    if (!stretch_) Place(0, 0, natural.width + 4, natural.height + 4, SWP_NOMOVE);
    Mark(L"turned", std::to_wstring(model_.Turn()));
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewWindow::SetFullScreen(bool on) {
    if (on) {
        if (!full_) {
            kept_ = RectInParent(hwnd());
            SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
            full_ = true;
            model_.SetFitted(true);
            scaled_.Clear();
            lastMouse_ = {-1, -1};
            SetTimer(hwnd(), kPointerTimer, kPointerRest, nullptr);
            PrepareFullScreen();
        }
        RECT area{};
        GetClientRect(GetParent(hwnd()), &area);
        SetWindowPos(hwnd(), HWND_BOTTOM, 0, 0, area.right, area.bottom, SWP_FRAMECHANGED | SWP_NOACTIVATE);
        InvalidateRect(hwnd(), nullptr, FALSE);
        return;
    }
    if (!full_) return;
    full_ = false;
    KillTimer(hwnd(), kPointerTimer);
    HidePointer(false);
    model_.SetFitted(false);
    scaled_.Clear();
    SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(hwnd(), nullptr, kept_.left, kept_.top, kept_.right - kept_.left, kept_.bottom - kept_.top,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd(), nullptr, FALSE);
}

// The window is about to fill its monitor: the picture is scaled to what the view will show there
// while the window and the X server work at the resize, not after.
void ViewWindow::PrepareFullScreen() {
    if (!shown_) return;
    try {
        const RECT area = MainWindow::FullScreenArea(GetParent(hwnd()));
        const platform::PixelSize size{area.right - area.left, area.bottom - area.top};
        platform::ViewModel ahead = model_;
        ahead.Layout(size, {0, 0, size.width, size.height}, {shown_->PixelWidth(), shown_->PixelHeight()}, stretch_);
        scaled_.Prepare(shown_->pixels(), shown_, ahead, ScaledCopy::For(ahead.Zoomed(), ahead.Scale()));
    } catch (const platform::Error& e) {
        TraceFailure(L"scaling the picture for full screen", e);  // the paint scales it
    }
}

void ViewWindow::HidePointer(bool hide) {
    if (hide == pointerHidden_) return;
    pointerHidden_ = hide;
    SetCursor(hide ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
    Mark(L"pointer", hide ? L"hidden" : L"shown");
}

void ViewWindow::OnMouseMove(LPARAM lp) {
    OnDrag(lp);
    if (!full_) return;
    // Only a real move shows the pointer again: a window that appears under it sends moves too.
    const POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (at.x == lastMouse_.x && at.y == lastMouse_.y) return;
    lastMouse_ = at;
    HidePointer(false);
    SetTimer(hwnd(), kPointerTimer, kPointerRest, nullptr);
}

void ViewWindow::PaintLabel(HDC dc, int width, int height) {
    // A JPEG turned and not saved says so, for as long as it is turned: Ctrl+S writes the turn
    // into the file.
    if (shown_ && shown_->FromJpeg() && model_.Turn() % 4 != 0) {
        static constexpr wchar_t kTurned[] = L"Turned: Ctrl+S saves";
        const HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE extent{};
        GetTextExtentPoint32W(dc, kTurned, static_cast<int>(std::size(kTurned) - 1), &extent);
        const RECT box{std::max(0, width - static_cast<int>(extent.cx) - 16),
                       std::max(0, height - static_cast<int>(extent.cy) - 12), std::max(0, width - 4),
                       std::max(0, height - 4)};
        FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT at = box;
        DrawTextW(dc, kTurned, -1, &at, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, font);
    }
    if (!label_) return;
    const std::wstring text = note_.empty() ? std::to_wstring(std::lround(model_.Scale() * 100)) + L"%" : note_;
    const HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    // In the bottom-left corner, on a dark box of its own, so that it reads over any picture.
    const RECT box{4, std::max(0, height - static_cast<int>(extent.cy) - 12),
                   std::min(width, static_cast<int>(extent.cx) + 16), std::max(0, height - 4)};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT text_at = box;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_at,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS);
    SelectObject(dc, font);
}

void ViewWindow::OnDrag(LPARAM lp) {
    if (!drag_) return;
    POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    ClientToScreen(hwnd(), &at);
    // The picture follows the hand: dragging right shows more of its left.
    if (model_.PanTo({drag_->offset.x - (at.x - drag_->from.x), drag_->offset.y - (at.y - drag_->from.y)})) Moved();
}

void ViewWindow::EndDrag() {
    if (!drag_) return;
    drag_.reset();
    if (GetCapture() == hwnd()) ReleaseCapture();
}

void ViewWindow::QueueDrop(std::vector<std::wstring> files) {
    drops_.push_back(std::move(files));
    if (!PostMessageW(hwnd(), kDropMessage, 0, 0)) {
        drops_.pop_back();
        TraceFailure(L"taking a drop", L"the window's message queue is full");
    }
}

void ViewWindow::OnQueuedDrop() {
    if (drops_.empty()) return;
    const platform::DropData data(std::move(drops_.front()));
    drops_.pop_front();
    sink_.Raise(L"a drop", [&](platform::FormEvents& e) { e.imgVIEW_OLEDragDrop(data); });
}

LRESULT ViewWindow::OnMouseDown(int button, WPARAM wp, LPARAM lp) {
    // A click on the picture gives the keys back to the window (from the file list, say).
    SetFocus(GetParent(hwnd()));
    const int shift = ((wp & MK_SHIFT) ? 1 : 0) | ((wp & MK_CONTROL) ? 2 : 0) | (GetKeyState(VK_MENU) < 0 ? 4 : 0);
    const float x = static_cast<float>(static_cast<short>(LOWORD(lp))) * m_.tppX;
    const float y = static_cast<float>(static_cast<short>(HIWORD(lp))) * m_.tppY;
    sink_.Raise(L"a mouse click", [&](platform::FormEvents& e) { e.imgVIEW_MouseDown(button, shift, x, y); });
    // A picture larger than what can be seen is moved by dragging it; a click that does not
    // move does no more than it did.
    if (button == 1 && IsWindow(hwnd())) {
        Layout();
        if (model_.CanPan()) {
            POINT from{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ClientToScreen(hwnd(), &from);
            drag_ = Drag{from, model_.Offset()};
            SetCapture(hwnd());
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
        }
    }
    return 0;
}

LRESULT ViewWindow::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
        case WM_PAINT: OnPaint(); return 0;
        case WM_LBUTTONDOWN: return OnMouseDown(1, wp, lp);
        case WM_RBUTTONDOWN: return OnMouseDown(2, wp, lp);
        case WM_MBUTTONDOWN: return OnMouseDown(4, wp, lp);
        case WM_MOUSEMOVE: OnMouseMove(lp); return 0;
        case WM_LBUTTONDBLCLK:
            sink_.Raise(L"a double-click", [](platform::FormEvents& e) { e.imgVIEW_DblClick(); });
            return 0;
        case WM_LBUTTONUP: EndDrag(); return 0;
        case WM_CAPTURECHANGED: drag_.reset(); return 0;
        case WM_SETCURSOR:
            if (pointerHidden_ && LOWORD(lp) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            if (drag_) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_DROPFILES: {
            // The shell's drop is given back on every way out, a failure included.
            const struct Finish {
                HDROP drop;
                ~Finish() { DragFinish(drop); }
            } finish{reinterpret_cast<HDROP>(wp)};
            QueueDrop(DroppedFiles(finish.drop));
            return 0;
        }
        case kDropMessage: OnQueuedDrop(); return 0;
        case kFrameMessage: ShowFrame(clock_->OnReady()); return 0;
        case kAnimateMessage:
            // Still the picture it was posted for, and not playing yet.
            if (shown_ && shown_->Animated() && !clock_->Playing() && shown_->animation().frame == 0)
                clock_->Start(shown_, ShownSize());
            return 0;
        case WM_TIMER:
            if (wp == kFrameTimer) {
                ShowFrame(clock_->OnTimer());
                return 0;
            }
            if (wp == kPointerTimer) {
                KillTimer(hwnd(), kPointerTimer);
                if (full_) HidePointer(true);
                return 0;
            }
            if (wp == kLabelTimer) {
                KillTimer(hwnd(), kLabelTimer);
                label_ = false;
                note_.clear();
                InvalidateRect(hwnd(), nullptr, FALSE);
                return 0;
            }
            break;
        case kSharperMessage: OnSharper(); return 0;
        case WM_DESTROY:
            // Drops are no longer taken once the window is going, whoever destroys it.
            dropTarget_.reset();
            return 0;
        default: break;
    }
    return BaseWindow::OnMessage(msg, wp, lp);
}

void ViewWindow::OnPaint() {
    // Ended on every way out: a failure goes on to the window's guard, which traces it.
    struct Painting {
        HWND hwnd;
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        ~Painting() { EndPaint(hwnd, &ps); }
    } painting{hwnd()};
    Paint(painting.dc, painting.ps.rcPaint);
}

RECT ViewWindow::VisiblePart() const {
    RECT client{}, parent{};
    GetClientRect(hwnd(), &client);
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    const HWND owner = GetParent(hwnd());
    GetClientRect(owner, &parent);
    MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&parent), 2);
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT seen{};
    if (!IntersectRect(&seen, &client, &parent) || !IntersectRect(&seen, &seen, &screen)) return {};
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&seen), 2);
    return seen;
}

void ViewWindow::Paint(HDC dc, const RECT&) {
    RECT client{};
    GetClientRect(hwnd(), &client);
    const int cw = client.right, ch = client.bottom;
    if (cw <= 0 || ch <= 0) return;
    // Full screen shows the picture on black.
    const HBRUSH face = full_ ? static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)) : GetSysColorBrush(COLOR_BTNFACE);
    if (!shown_) {
        FillRect(dc, &client, face);
        return;
    }
    Layout();
    // The model says the size the picture is drawn at (stretched, natural or zoomed, turned) and
    // how far it is moved: it is drawn that far up and left, or in the middle when smaller.
    const platform::PixelSize size = model_.Shown();
    const int tw = size.width, th = size.height;
    const platform::PixelPoint off = model_.Offset();
    const platform::PixelSize upright = platform::TurnedSize(size, model_.Turn());
    const Pixels& held = shown_->pixels();

    MemoryDc mem(CreateCompatibleDC(dc));
    if (!mem) return;
    if (held.width() == tw && held.height() == th && model_.Turn() == 0) {
        Selected keep(mem.get(), held.bitmap());
        const int sx = std::max(0, off.x), sy = std::max(0, off.y), dx = std::max(0, -off.x), dy = std::max(0, -off.y);
        BitBlt(dc, dx, dy, std::min(tw - sx, cw - dx), std::min(th - sy, ch - dy), mem.get(), sx, sy, SRCCOPY);
        Mark(shown_->Whole() ? L"painted-1:1" : L"painted");
    } else {
        // Scaled once per size, the part seen and a margin round it; later paints and moves within
        // the margin only copy it.
        if (!scaled_.Draw(dc, mem.get(), held, model_, ScaledCopy::For(model_.Zoomed(), model_.Scale())) &&
            model_.Turn() == 0) {
            // no memory for a scaled copy: let GDI stretch it
            Selected keep(mem.get(), held.bitmap());
            SetStretchBltMode(dc, HALFTONE);
            StretchBlt(dc, -off.x, -off.y, tw, th, mem.get(), 0, 0, held.width(), held.height(), SRCCOPY);
        }
        Mark(L"painted");
    }
    clock_->Painted();
    // The view's colour round the picture: where it ends, and before it when it sits in the middle.
    const int left = std::clamp(-off.x, 0, cw), top = std::clamp(-off.y, 0, ch);
    const int right = std::clamp(tw - off.x, left, cw), bottom = std::clamp(th - off.y, top, ch);
    const RECT bands[] = {{0, 0, cw, top}, {0, bottom, cw, ch}, {0, top, left, bottom}, {right, top, cw, bottom}};
    for (const RECT& r : bands)
        if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, face);
    PaintLabel(dc, cw, ch);
    // More pixels wanted than are held: these show now, sharper ones are decoded meanwhile. Asked
    // for once the paint is done, so that the decode does not take a core from its scaling.
    if (clock_->Playing())
        clock_->SetNeed(ShownSize());  // the frames to come are decoded for the size shown now
    else if (ScaledCopy::WantsSharper(held, upright, {shown_->PixelWidth(), shown_->PixelHeight()}))
        loader_.Sharpen(shown_, upright, [view = hwnd()] { PostMessageW(view, kSharperMessage, 0, 0); });
}

}  // namespace lc::win32

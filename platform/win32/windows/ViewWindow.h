// The picture view: a child window with a sunken border that shows the picture, at its natural
// size or stretched to the view, from a copy scaled once per size. Right-clicks and files dropped
// on it are its events; when it shows the picture larger than the pixels held, it has sharper
// ones decoded and swaps them in when they are ready. An animated picture plays (FrameClock): each
// frame is decoded ahead while the one before it is on show, and shown when its delay is over.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/picture/ViewModel.h"
#include "platform/platform.h"
#include "platform/win32/windows/BaseWindow.h"
#include "platform/win32/windows/DropTarget.h"
#include "platform/win32/windows/EventSink.h"
#include "platform/win32/services/Metrics.h"
#include "platform/win32/windows/ScaledCopy.h"
#include "platform/win32/decoding/FrameClock.h"
#include "platform/win32/decoding/PictureLoader.h"
#include "platform/win32/decoding/Win32Picture.h"

namespace lc::win32 {

class ViewWindow final : public BaseWindow, public platform::PictureView {
public:
    ViewWindow(HINSTANCE instance, HWND parent, const Metrics& metrics, RECT place, bool stretch, EventSink& sink,
               PictureLoader& loader);
    ~ViewWindow() override;

    void SetPicture(platform::PicturePtr picture) override;
    // The frame on show, for an animation: what the clipboard and the wallpaper take.
    platform::PicturePtr GetPicture() const override { return shown_ && shown_->Animated() ? shown_ : picture_; }
    bool Stretch() const override { return stretch_; }
    void SetStretch(bool on) override;
    bool Visible() const override;
    void SetVisible(bool on) override;
    float Left() const override;
    float Top() const override;
    float Width() const override;
    float Height() const override;
    void SetWidth(float width) override;
    void SetHeight(float height) override;
    void Move(float left, float top, float width, float height) override;
    void Pan(platform::PanMove move) override;
    void Zoom(platform::ZoomMove move) override;
    void ShowNote(const std::wstring& text) override;
    void Turn(int quarters) override;
    int Quarters() const override { return model_.Turn(); }
    // The wheel turned with Ctrl (or a touchpad's pinch): zooms about the point under the cursor,
    // `at` in screen coordinates.
    void ZoomWheel(int delta, POINT at);
    // Full screen: the view fills its parent's client area, without its border, on black, the
    // picture fitted into it and never enlarged; the pointer hides when the mouse rests. The
    // place and size the program reads and gives are kept for when it ends.
    void SetFullScreen(bool on);
    [[nodiscard]] bool FullScreen() const { return full_; }

    // Files dropped here are handled once the drop itself has returned, so that the drag source
    // is not kept waiting by anything the program shows.
    void QueueDrop(std::vector<std::wstring> files);

private:
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnPaint();
    void Paint(HDC dc, const RECT& dirty);
    void OnSharper();
    void OnQueuedDrop();
    LRESULT OnMouseDown(int button, WPARAM wp, LPARAM lp);
    void OnDrag(LPARAM lp);
    void EndDrag();
    // Tells the model what the view, the screen and the picture are now.
    void Layout();
    void Moved();
    // A zoom changed the picture's scale: shown at once, with its percentage for a while.
    void Zoomed();
    void PaintLabel(HDC dc, int width, int height);
    void ResetPan();
    void Show(std::shared_ptr<const Win32Picture> picture);
    // An animation: its first frame is on show; the rest follow with their delays (FrameClock).
    void StartAnimation();
    void ShowFrame(std::shared_ptr<const Win32Picture> frame);
    // The size the picture is shown at now, which the frames are decoded for.
    [[nodiscard]] platform::PixelSize ShownSize();
    void Place(int x, int y, int w, int h, UINT flags);
    // The view's rectangle in its parent as the program sees it (in full screen, the kept one).
    [[nodiscard]] RECT Rect() const;
    void OnMouseMove(LPARAM lp);
    void HidePointer(bool hide);
    void PrepareFullScreen();
    // The part of the client area that can be seen: not beyond the main window or the screen.
    [[nodiscard]] RECT VisiblePart() const;

    const Metrics& m_;
    EventSink& sink_;
    PictureLoader& loader_;
    bool stretch_;
    platform::PicturePtr picture_;               // as the program set it
    std::shared_ptr<const Win32Picture> shown_;  // the same picture, maybe with sharper pixels
    platform::ViewModel model_;                  // where the picture sits in the view
    // A left-button drag that moves the picture: where it started, and the picture's place then.
    struct Drag {
        POINT from{};
        platform::PixelPoint offset;
    };
    std::optional<Drag> drag_;
    ScaledCopy scaled_;
    bool label_ = false;  // the zoom's percentage, or the note, is on show
    std::wstring note_;   // what a command did, shown instead of the percentage
    bool full_ = false;
    RECT kept_{};  // full screen: the place the program gave the view
    bool pointerHidden_ = false;
    POINT lastMouse_{-1, -1};
    std::optional<FrameClock> clock_;  // made with the window, whose timer and messages it uses
    std::deque<std::vector<std::wstring>> drops_;
    std::optional<DropTarget> dropTarget_;
};

}  // namespace lc::win32

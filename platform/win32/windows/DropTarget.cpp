/*
 * Reads the file paths out of a dropped HDROP and provides the reference-counted COM object that
 * OLE calls during a drag. Each drag is offered copy whenever the source allows it. On Drop, the
 * paths are read from the data object and handed to the callback, as an empty list when the data
 * holds none. DropTarget registers the object with its window, and on destruction it revokes the
 * registration, clears the callback and gives up its own reference.
 */
#include "platform/win32/windows/DropTarget.h"

#include <atomic>

#include "platform/win32/services/Trace.h"

namespace lc::win32 {

std::vector<std::wstring> DroppedFiles(HDROP drop) {
    std::vector<std::wstring> files;
    // An index of 0xFFFFFFFF asks for the number of files rather than a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The string is sized by the length without the terminator. The call below is allowed one
        // more character, which lands in std::wstring's own trailing null.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
        const UINT got = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        path.resize(got);
        files.push_back(std::move(path));
    }
    return files;
}

class DropTarget::Com final : public IDropTarget {
public:
    explicit Com(OnDrop onDrop) : onDrop_(std::move(onDrop)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;  // COM objects own themselves through their count
        return n;
    }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = Effect(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = Effect(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        *effect = Effect(*effect);
        FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        // A null data object or a failed GetData leaves got false. The callback still runs, with
        // no files, and there is no medium to release.
        const bool got = data && SUCCEEDED(data->GetData(&fmt, &medium));
        // Nothing may unwind into the system's drag and drop.
        try {
            std::vector<std::wstring> files;
            if (got) {
                // A failed lock gives a null pointer, and the drop is then reported with no files.
                if (const auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
                    files = DroppedFiles(drop);
                    GlobalUnlock(medium.hGlobal);
                }
            }
            if (onDrop_) onDrop_(std::move(files));
        } catch (const std::exception& e) {
            TraceFailure(L"taking a drop", e);
        }
        // The release sits after the try, so it happens whether or not the callback threw.
        if (got) ReleaseStgMedium(&medium);
        return S_OK;
    }
    void Forget() { onDrop_ = nullptr; }

private:
    static DWORD Effect(DWORD allowed) {
        allowed &= DROPEFFECT_COPY | DROPEFFECT_LINK | DROPEFFECT_MOVE;
        // Copy wins when it is allowed: COPY|MOVE gives COPY, and MOVE alone gives MOVE. None of
        // the three gives zero, which is DROPEFFECT_NONE.
        return (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : allowed;
    }
    OnDrop onDrop_;
    // Starts at one, the reference DropTarget holds and gives up in its destructor.
    std::atomic<ULONG> refs_{1};
};

DropTarget::DropTarget(HWND window, OnDrop onDrop) : com_(new Com(std::move(onDrop))) {
    // On failure window_ stays null, so Registered() is false and Revoke does nothing.
    if (SUCCEEDED(RegisterDragDrop(window, com_))) window_ = window;
}

DropTarget::~DropTarget() {
    Revoke();
    // With the callback cleared, a Drop that OLE delivers after revoking reaches nothing of the
    // owner's.
    com_->Forget();
    com_->Release();
}

void DropTarget::Revoke() {
    if (window_) RevokeDragDrop(window_);
    window_ = nullptr;
}

}  // namespace lc::win32

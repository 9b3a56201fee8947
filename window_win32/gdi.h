// Owners of GDI's handles: each bitmap, brush, font and device context is given back by the
// one object that holds it, on every path, as ComPtr does for COM.
#pragma once

#include <windows.h>

#include <utility>

namespace varno::win32 {

// A handle that this program made, and `Free`, which gives it back.
template <typename Handle, void (*Free)(Handle)>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : handle_(handle) {}
    ~Owned() { Reset(); }
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void Reset() {
        if (handle_ != nullptr) {
            Free(handle_);
        }
    }

    Handle handle_ = nullptr;
};

template <typename Handle>
void DeleteGdiObject(Handle object) {
    DeleteObject(object);
}
inline void DeleteMemoryDc(HDC dc) {
    DeleteDC(dc);
}
inline void ReleaseScreenDc(HDC dc) {
    ReleaseDC(nullptr, dc);
}

using Bitmap = Owned<HBITMAP, DeleteGdiObject<HBITMAP>>;
using Brush = Owned<HBRUSH, DeleteGdiObject<HBRUSH>>;
using Font = Owned<HFONT, DeleteGdiObject<HFONT>>;
// From CreateCompatibleDC: a device context in memory, laid out as another one is.
using MemoryDc = Owned<HDC, DeleteMemoryDc>;
// From GetDC(nullptr): the screen's device context, for what it tells of the display.
using ScreenDc = Owned<HDC, ReleaseScreenDc>;

// A window's device context for one WM_PAINT, and the part of the window it must cover.
class PaintDc {
public:
    explicit PaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintDc() { EndPaint(window_, &paint_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;

    HDC Get() const { return dc_; }
    const RECT& Dirty() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// `object` selected into `dc` for one scope, and what was there before put back at its end:
// an object must be out of every device context before it is deleted.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_ != nullptr) {
            SelectObject(dc_, previous_);
        }
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace varno::win32

// Where the Windows window draws: its whole face, every picture and label of the form.
#include "painting.h"

#include <cstddef>

#include "gdi.h"

namespace varno::win32 {
namespace {

// Back to front, so that each control lies above all that follow it in the table.
void DrawControls(HDC face, HDC like, const Controls& controls, HFONT labelFont) {
    const MemoryDc picture(CreateCompatibleDC(like));
    const Selection font(face, labelFont);
    SetBkMode(face, TRANSPARENT);
    const auto& all = controls.All();
    for (std::size_t i = all.size(); i-- > 0;) {
        const DrawnControl& drawn = all[i];
        const RECT& r = drawn.pixels;
        if (drawn.picture) {
            const Selection selected(picture.Get(), drawn.picture.Get());
            BitBlt(face, r.left, r.top, r.right - r.left, r.bottom - r.top, picture.Get(), 0, 0,
                   SRCCOPY);
        } else if (drawn.control->kind == form::Kind::Label) {
            SetTextColor(face, Colour(drawn.control->foreground));
            RECT bounds = r;
            // Plain text from the top-left corner, wrapped at the width (a word too long for
            // a row is broken), cut off at the bottom edge.
            DrawTextW(face, drawn.text.c_str(), static_cast<int>(drawn.text.size()), &bounds,
                      DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        }
    }
}

}  // namespace

// Into a picture of the whole face, then onto the screen in one piece, so that the sliding
// hint never flickers.
void PaintFace(HWND window, const Controls& controls, HFONT labelFont) {
    const PaintDc screen(window);
    RECT client{};
    GetClientRect(window, &client);
    const MemoryDc face(CreateCompatibleDC(screen.Get()));
    const Bitmap buffer(CreateCompatibleBitmap(screen.Get(), client.right, client.bottom));
    const Selection onBuffer(face.Get(), buffer.Get());
    const Brush background(CreateSolidBrush(Colour(form::kForm.background)));
    FillRect(face.Get(), &client, background.Get());
    DrawControls(face.Get(), screen.Get(), controls, labelFont);
    const RECT& dirty = screen.Dirty();
    BitBlt(screen.Get(), dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top,
           face.Get(), dirty.left, dirty.top, SRCCOPY);
}

}  // namespace varno::win32

// The picture frames and labels of the form, which the window draws itself as windowless
// controls are: each with its place in pixels and what it draws, found by its entry of the
// form's table, or by a point of the window (hit-testing).
#include "controls.h"

#include "pictures.h"
#include "system/utf16_windows.h"

namespace varno::win32 {

bool DrawnControl::IsDrawn() const {
    return control->kind == form::Kind::Label || control->kind == form::Kind::PictureFrame;
}

Controls::Controls(const Scale& scale) {
    const Pictures pictures;
    for (std::size_t i = 0; i < form::kControls.size(); ++i) {
        const form::Control& control = form::kControls[i];
        DrawnControl& drawn = drawn_[i];
        drawn.control = &control;
        drawn.pixels = scale.Pixels(control.place);
        drawn.tooltip = WidenUtf8(control.tooltip);
        if (control.kind == form::Kind::Label) {
            drawn.text = WidenUtf8(control.caption);
        } else if (control.kind == form::Kind::PictureFrame && !control.picture.empty()) {
            drawn.picture =
                pictures.Stretched(control.picture, drawn.pixels.right - drawn.pixels.left,
                                   drawn.pixels.bottom - drawn.pixels.top);
        }
    }
}

const DrawnControl* Controls::At(POINT point) const {
    for (const DrawnControl& drawn : drawn_) {
        if (drawn.IsDrawn() && PtInRect(&drawn.pixels, point) != 0) {
            return &drawn;
        }
    }
    return nullptr;
}

}  // namespace varno::win32

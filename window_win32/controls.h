// The picture frames and labels of the form, which the window draws itself as windowless
// controls are: each with its place in pixels and what it draws, found by its entry of the
// form's table, or by a point of the window (hit-testing).
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "form_table.h"
#include "form_to_gdi.h"
#include "gdi.h"

namespace varno::win32 {

struct DrawnControl {
    const form::Control* control = nullptr;
    RECT pixels{};
    Bitmap picture;     // stretched to `pixels`; none for a hotspot, a label, a timer or the box
    std::wstring text;  // a label's
    std::wstring tooltip;

    // A picture frame or a label: a timer and the text box, a window of its own, are not.
    bool IsDrawn() const;
};

class Controls {
public:
    // Every control of the form's table, its picture decoded and stretched (COM is needed).
    explicit Controls(const Scale& scale);

    // By the control's own entry of the table, as form::Named finds it.
    DrawnControl& Of(const form::Control& control) { return drawn_[form::IndexOf(control)]; }
    const DrawnControl& Of(const form::Control& control) const {
        return drawn_[form::IndexOf(control)];
    }

    // The frontmost picture frame or label under `point`, if any.
    const DrawnControl* At(POINT point) const;

    // In the table's order: front to back.
    const std::array<DrawnControl, form::kControls.size()>& All() const { return drawn_; }

private:
    std::array<DrawnControl, form::kControls.size()> drawn_{};
};

}  // namespace varno::win32

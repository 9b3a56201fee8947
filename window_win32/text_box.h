// The text box txtMessage: the system's multi-line edit, which brings typing, the caret,
// selection and the clipboard, in the form's font and colours.
#pragma once

#include <windows.h>

#include <string>

#include "form_to_gdi.h"
#include "gdi.h"

namespace varno::win32 {

class TextBox {
public:
    // Makes the box as a child of `parent`, as the form's table has it.
    void Create(HWND parent, const Scale& scale);

    HWND Handle() const { return window_; }
    std::wstring Text() const;
    // Puts `text` in place of what the box holds, with the caret at its end.
    void SetText(const std::wstring& text);
    void Focus();

    // The answer to the parent's WM_CTLCOLOREDIT: `dc` in the box's colours, and the brush
    // of its background.
    HBRUSH Colours(HDC dc) const;

private:
    HWND window_ = nullptr;  // destroyed with its parent
    Font font_;
    Brush background_;
};

}  // namespace varno::win32

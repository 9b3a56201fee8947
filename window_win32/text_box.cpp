// The text box txtMessage: the system's multi-line edit, which brings typing, the caret,
// selection and the clipboard, in the form's font and colours.
#include "text_box.h"

namespace varno::win32 {
namespace {

constexpr const form::Control& kTxtMessage = form::Named("txtMessage");

}  // namespace

void TextBox::Create(HWND parent, const Scale& scale) {
    const RECT pixels = scale.Pixels(kTxtMessage.place);
    window_ = CreateWindowExW(
        0, L"EDIT", nullptr,
        WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
        pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top, parent,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(window_, EM_SETLIMITTEXT, 0, 0);  // as long as the system allows
    if (kTxtMessage.font) {
        // The edit control uses the font without owning it, so font_ must last as long as the
        // window does.
        font_ = scale.MakeFont(*kTxtMessage.font);
        SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    }
    background_ = Brush(CreateSolidBrush(Colour(kTxtMessage.background.value_or(form::Rgb{}))));
}

std::wstring TextBox::Text() const {
    // One more than the length, for the closing null: "hello" needs 6 and is then cut to the 5
    // copied. The reported length may be too large, so the copied count decides; a failed read
    // gives an empty string.
    std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
    typed.resize(static_cast<std::size_t>(
        GetWindowTextW(window_, typed.data(), static_cast<int>(typed.size()))));
    return typed;
}

void TextBox::SetText(const std::wstring& text) {
    SetWindowTextW(window_, text.c_str());
    // A start of -1 removes any selection, so the next key typed does not replace the text.
    SendMessageW(window_, EM_SETSEL, static_cast<WPARAM>(-1), -1);
}

void TextBox::Focus() {
    if (window_ != nullptr) {
        SetFocus(window_);
    }
}

// The background colour fills behind the letters and the brush fills the rest, so both must come
// from the same table entry.
HBRUSH TextBox::Colours(HDC dc) const {
    SetTextColor(dc, Colour(kTxtMessage.foreground));
    SetBkColor(dc, Colour(kTxtMessage.background.value_or(form::Rgb{})));
    return background_.Get();
}

}  // namespace varno::win32

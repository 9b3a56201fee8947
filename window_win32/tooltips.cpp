// The tooltips of the pictures that have one, each shown only where its picture is frontmost.
#include "tooltips.h"

namespace varno::win32 {

void Tooltips::Create(HWND owner, const Controls& controls) {
    owner_ = owner;
    controls_ = &controls;
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    window_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    const auto& all = controls.All();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].tooltip.empty()) {
            continue;
        }
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = owner;
        tool.uId = i;  // the control's place in the table
        tool.rect = all[i].pixels;
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

bool Tooltips::Answer(NMHDR& notice) const {
    if (window_ == nullptr || notice.hwndFrom != window_ || notice.code != TTN_GETDISPINFOW) {
        return false;
    }
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(owner_, &pointer);
    // Only where the control itself is frontmost: not over a hotspot laid on it.
    const auto& all = controls_->All();
    const std::size_t tool = notice.idFrom;
    const bool frontmost = tool < all.size() && controls_->At(pointer) == &all[tool];
    reinterpret_cast<NMTTDISPINFOW&>(notice).lpszText =
        const_cast<wchar_t*>(frontmost ? all[tool].tooltip.c_str() : L"");
    return true;
}

}  // namespace varno::win32

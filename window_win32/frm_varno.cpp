// The window frmVarno on Windows: one borderless window that draws its pictures and labels
// itself and finds which of them the mouse is on, as windowless controls are; the text box is
// the one window of its own.
#include "frm_varno.h"

#include <commctrl.h>

#include <cmath>
#include <utility>

#include "module1.h"
#include "pictures.h"
#include "resources.h"
#include "shown_text.h"
#include "utf16_windows.h"

namespace varno::win32 {
namespace {

constexpr wchar_t kClassName[] = L"frmVarno";
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kTimer2 = 2;

COLORREF Colour(form::Rgb rgb) {
    return RGB(rgb.red, rgb.green, rgb.blue);
}

HFONT MakeFont(const form::Font& font, int dpi) {
    LOGFONTW face{};
    face.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi / 72));
    face.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = static_cast<BYTE>(font.charset);
    face.lfQuality = DEFAULT_QUALITY;
    const std::wstring name = WidenUtf8(font.face);
    name.copy(face.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&face);
}

bool IsDrawn(const form::Control& control) {
    return control.kind == form::Kind::Label || control.kind == form::Kind::PictureFrame;
}

}  // namespace

frmVarno::frmVarno(std::string programDirectory) : board_(std::move(programDirectory)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;  // the arrows' DblClick
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);

    // A tool window is the kind that the taskbar leaves out; a popup has no border and no
    // title bar, and so no minimize or maximize button.
    const std::wstring caption = WidenUtf8(form::kForm.caption);
    CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                    Pixels(form::kForm.width), Pixels(form::kForm.height), nullptr, nullptr,
                    instance, this);
    if (hWnd_ == nullptr) {
        return;
    }
    labelFont_ = MakeFont(form::kForm.font, dpi_);
    MakeControls();
    MakeTooltips();
}

frmVarno::~frmVarno() {
    if (hWnd_ != nullptr) {
        DestroyWindow(hWnd_);
    }
    for (Drawn& drawn : drawn_) {
        if (drawn.picture != nullptr) {
            DeleteObject(drawn.picture);
        }
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(labelFont_), static_cast<HGDIOBJ>(txtMessageFont_),
                           static_cast<HGDIOBJ>(txtMessageBrush_)}) {
        if (object != nullptr) {
            DeleteObject(object);
        }
    }
}

int frmVarno::Pixels(int twips) const {
    return MulDiv(twips, dpi_, form::kTwipsPerInch);
}

RECT frmVarno::PixelRect(const form::TwipsRect& place) const {
    const int left = Pixels(place.left);
    const int top = Pixels(place.top);
    return {left, top, left + Pixels(place.width), top + Pixels(place.height)};
}

void frmVarno::MakeControls() {
    const Pictures pictures;
    for (std::size_t i = 0; i < form::kControls.size(); ++i) {
        const form::Control& control = form::kControls[i];
        Drawn& drawn = drawn_[i];
        drawn.control = &control;
        drawn.pixels = PixelRect(control.place);
        drawn.tooltip = WidenUtf8(control.tooltip);
        if (control.kind == form::Kind::TextBox) {
            // The system's multi-line edit: typing, the caret, selection and the clipboard.
            txtMessage = CreateWindowExW(
                0, L"EDIT", nullptr,
                WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                drawn.pixels.left, drawn.pixels.top, drawn.pixels.right - drawn.pixels.left,
                drawn.pixels.bottom - drawn.pixels.top, hWnd_, nullptr, GetModuleHandleW(nullptr),
                nullptr);
            SendMessageW(txtMessage, EM_SETLIMITTEXT, 0, 0);  // as long as the system allows
            if (control.font) {
                txtMessageFont_ = MakeFont(*control.font, dpi_);
                SendMessageW(txtMessage, WM_SETFONT, reinterpret_cast<WPARAM>(txtMessageFont_),
                             FALSE);
            }
            txtMessageBrush_ = CreateSolidBrush(Colour(control.background.value_or(form::Rgb{})));
        } else if (control.kind == form::Kind::Label) {
            drawn.text = WidenUtf8(control.caption);
        } else if (control.kind == form::Kind::PictureFrame && !control.picture.empty()) {
            drawn.picture =
                pictures.Stretched(control.picture, drawn.pixels.right - drawn.pixels.left,
                                   drawn.pixels.bottom - drawn.pixels.top);
        }
    }
    lblInfo = &NamedDrawn("lblInfo");
    lblMessage = &NamedDrawn("lblMessage");
    imgAddMessage = &NamedDrawn("imgAddMessage");
    imgClose = &NamedDrawn("imgClose");
    imgUp = &NamedDrawn("imgUp");
    imgDown = &NamedDrawn("imgDown");
    Image5 = &NamedDrawn("Image5");
    lblInfoLeft_ = static_cast<float>(lblInfo->control->place.left);
}

frmVarno::Drawn& frmVarno::NamedDrawn(std::string_view name) {
    for (Drawn& drawn : drawn_) {
        if (drawn.control->name == name) {
            return drawn;
        }
    }
    return drawn_.front();  // not reached: every name asked for is in the table
}

void frmVarno::MakeTooltips() {
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hWnd_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
        if (drawn_[i].tooltip.empty()) {
            continue;
        }
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = hWnd_;
        tool.uId = i;
        tool.rect = drawn_[i].pixels;
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

std::optional<std::string> frmVarno::Form_Load() {
    if (hWnd_ == nullptr) {
        return "Не удалось открыть окно программы (код ошибки Windows " +
               std::to_string(GetLastError()) + ").";
    }
    hint_.StartUp();
    if (auto failure = board_.StartUp()) {
        return failure;
    }
    ShowPanel();
    return std::nullopt;
}

void frmVarno::ShowCentred() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = Pixels(form::kForm.width);
    const int height = Pixels(form::kForm.height);
    SetWindowPos(hWnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hWnd_, SW_SHOW);
    UpdateWindow(hWnd_);
    SetFocus(txtMessage);
    SetTimer(hWnd_, kTimer1, static_cast<UINT>(form::Named("Timer1").interval), nullptr);
    SetTimer(hWnd_, kTimer2, static_cast<UINT>(form::Named("Timer2").interval), nullptr);
    timer2Running_ = true;
}

LRESULT CALLBACK frmVarno::WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* window =
            static_cast<frmVarno*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->hWnd_ = hWnd;
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<frmVarno*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (window == nullptr) {
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        window->hWnd_ = nullptr;
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    return window->Handle(message, wParam, lParam);
}

LRESULT frmVarno::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_TIMER:
            if (wParam == kTimer1) {
                Timer1_Timer();
            } else if (wParam == kTimer2 && timer2Running_) {
                Timer2_Timer();  // a tick already queued when the timer stopped is dropped
            }
            return 0;
        case WM_LBUTTONDOWN:
            Press(ControlAt(point), false);
            return 0;
        case WM_LBUTTONDBLCLK:
            Press(ControlAt(point), true);
            return 0;
        case WM_LBUTTONUP:
            Release(point);
            return 0;
        // Any button on the emblem starts a move.
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            if (ControlAt(point) == Image5) {
                Image5_MouseDown();
            }
            return 0;
        case WM_CAPTURECHANGED:
            pressed_ = nullptr;
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_CTLCOLOREDIT:
            if (reinterpret_cast<HWND>(lParam) == txtMessage) {
                const form::Control& box = form::Named("txtMessage");
                auto* dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, Colour(box.foreground));
                SetBkColor(dc, Colour(box.background.value_or(form::Rgb{})));
                return reinterpret_cast<LRESULT>(txtMessageBrush_);
            }
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == tooltips_ && header->code == TTN_GETDISPINFOW) {
                reinterpret_cast<NMTTDISPINFOW*>(lParam)->lpszText =
                    const_cast<wchar_t*>(TooltipAt(header->idFrom));
                return 0;
            }
            break;
        }
        case WM_ACTIVATE:
            // Typing always goes into the box, the one control that takes the focus.
            if (LOWORD(wParam) != WA_INACTIVE && txtMessage != nullptr) {
                SetFocus(txtMessage);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hWnd_, message, wParam, lParam);
}

frmVarno::Drawn* frmVarno::ControlAt(POINT point) {
    for (Drawn& drawn : drawn_) {
        if (IsDrawn(*drawn.control) && PtInRect(&drawn.pixels, point) != 0) {
            return &drawn;
        }
    }
    return nullptr;
}

// A press is a MouseDown; the second press of a double-click on the control that took the
// first click is a DblClick, and its release is no click of its own.
void frmVarno::Press(Drawn* control, bool secondOfDoubleClick) {
    const bool doubleClick = secondOfDoubleClick && control != nullptr && control == lastClicked_;
    lastClicked_ = nullptr;
    releaseEndsDoubleClick_ = doubleClick;
    pressed_ = control;
    SetCapture(hWnd_);  // the release is ours wherever it lands
    if (control == Image5) {
        Image5_MouseDown();
    } else if (doubleClick && control == imgUp) {
        imgUp_Click();
    } else if (doubleClick && control == imgDown) {
        imgDown_Click();
    }
}

// A click is the left button pressed and let go on the same control.
void frmVarno::Release(POINT point) {
    Drawn* control = pressed_;
    const bool endsDoubleClick = releaseEndsDoubleClick_;
    releaseEndsDoubleClick_ = false;
    if (GetCapture() == hWnd_) {
        ReleaseCapture();
    }
    pressed_ = nullptr;
    if (control == nullptr || endsDoubleClick || PtInRect(&control->pixels, point) == 0) {
        return;
    }
    lastClicked_ = control;
    if (control == imgAddMessage) {
        imgAddMessage_Click();
    } else if (control == imgClose) {
        imgClose_Click();
    } else if (control == imgUp) {
        imgUp_Click();
    } else if (control == imgDown) {
        imgDown_Click();
    }
}

void frmVarno::Timer1_Timer() {
    if (board_.PollFile()) {
        ShowPanel();
    }
}

void frmVarno::Timer2_Timer() {
    SlideHint();
}

void frmVarno::imgAddMessage_Click() {
    std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(txtMessage)) + 1, L'\0');
    typed.resize(static_cast<std::size_t>(
        GetWindowTextW(txtMessage, typed.data(), static_cast<int>(typed.size()))));
    const PostOutcome outcome = board_.PostMessageText(NarrowToUtf8(typed));
    if (outcome.inFile) {
        SetWindowTextW(txtMessage, L"");
    }
    ShowPanel();
    if (outcome.report) {
        MessageBoxW(hWnd_, WidenUtf8(*outcome.report).c_str(), L"varno", MB_OK | MB_ICONERROR);
    }
}

void frmVarno::imgClose_Click() {
    KillTimer(hWnd_, kTimer1);
    KillTimer(hWnd_, kTimer2);
    timer2Running_ = false;
    DestroyWindow(hWnd_);  // and with it the message loop, with status 0
}

void frmVarno::imgUp_Click() {
    board_.ScrollUp();
    ShowPanel();
}

void frmVarno::imgDown_Click() {
    board_.ScrollDown();
    ShowPanel();
}

void frmVarno::Image5_MouseDown() {
    HWND hWnd = hWnd_;
    StartWindowMove(hWnd);
}

void frmVarno::SlideHint() {
    const RECT before = lblInfo->pixels;
    const bool stops = hint_.SlideHint(lblInfoLeft_);
    const int width = before.right - before.left;
    lblInfo->pixels.left = static_cast<LONG>(
        std::lround(lblInfoLeft_ * static_cast<float>(dpi_) / form::kTwipsPerInch));
    lblInfo->pixels.right = lblInfo->pixels.left + width;
    InvalidateRect(hWnd_, &before, FALSE);
    InvalidateRect(hWnd_, &lblInfo->pixels, FALSE);
    if (stops) {
        KillTimer(hWnd_, kTimer2);
        timer2Running_ = false;
    }
}

void frmVarno::ShowPanel() {
    lblMessage->text = form::ShownRows(std::wstring_view(WidenUtf8(board_.View())));
    InvalidateRect(hWnd_, &lblMessage->pixels, FALSE);
}

const wchar_t* frmVarno::TooltipAt(UINT_PTR tool) {
    POINT pointer{};
    GetCursorPos(&pointer);
    ScreenToClient(hWnd_, &pointer);
    // Only where the control itself is frontmost: not over a hotspot laid on it.
    if (tool < drawn_.size() && ControlAt(pointer) == &drawn_[tool]) {
        return drawn_[tool].tooltip.c_str();
    }
    return L"";
}

// Back to front into a picture of the whole face, then onto the screen in one piece, so that
// the sliding hint never flickers.
void frmVarno::Paint() {
    PAINTSTRUCT paint{};
    HDC screen = BeginPaint(hWnd_, &paint);
    RECT client{};
    GetClientRect(hWnd_, &client);
    HDC face = CreateCompatibleDC(screen);
    HBITMAP buffer = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBuffer = SelectObject(face, buffer);
    HBRUSH background = CreateSolidBrush(Colour(form::kForm.background));
    FillRect(face, &client, background);
    DeleteObject(background);

    HDC picture = CreateCompatibleDC(screen);
    HGDIOBJ oldFont = SelectObject(face, labelFont_);
    SetBkMode(face, TRANSPARENT);
    for (std::size_t i = drawn_.size(); i-- > 0;) {
        const Drawn& drawn = drawn_[i];
        const RECT& r = drawn.pixels;
        if (drawn.picture != nullptr) {
            HGDIOBJ oldPicture = SelectObject(picture, drawn.picture);
            BitBlt(face, r.left, r.top, r.right - r.left, r.bottom - r.top, picture, 0, 0, SRCCOPY);
            SelectObject(picture, oldPicture);
        } else if (drawn.control->kind == form::Kind::Label) {
            SetTextColor(face, Colour(drawn.control->foreground));
            RECT bounds = r;
            // Plain text from the top-left corner, wrapped at the width (a word too long for
            // a row is broken), cut off at the bottom edge.
            DrawTextW(face, drawn.text.c_str(), static_cast<int>(drawn.text.size()), &bounds,
                      DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        }
    }
    SelectObject(face, oldFont);
    DeleteDC(picture);

    const RECT& dirty = paint.rcPaint;
    BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, face,
           dirty.left, dirty.top, SRCCOPY);
    SelectObject(face, oldBuffer);
    DeleteObject(buffer);
    DeleteDC(face);
    EndPaint(hWnd_, &paint);
}

}  // namespace varno::win32

// The window frmVarno on Windows: one borderless window that draws its pictures and labels
// itself (painting.cpp), finds which of them the mouse is on (controls.cpp) and counts its
// clicks by the form's rule; the text box is the one window of its own (text_box.cpp).
#include "frm_varno.h"

#include <utility>

#include "file/failure.h"
#include "message_loop.h"
#include "module1.h"
#include "painting.h"
#include "resources.h"
#include "shown_text.h"
#include "system/utf16_windows.h"

namespace varno::win32 {
namespace {

constexpr wchar_t kClassName[] = L"frmVarno";
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kTimer2 = 2;
// Posted by the worker's thread when file work has finished.
constexpr UINT kBoardResults = WM_APP + 1;

// The controls the events use; a name missing from the form's table does not compile.
constexpr const form::Control& kLblInfo = form::Named("lblInfo");
constexpr const form::Control& kLblMessage = form::Named("lblMessage");
constexpr const form::Control& kImgAddMessage = form::Named("imgAddMessage");
constexpr const form::Control& kImgClose = form::Named("imgClose");
constexpr const form::Control& kImgUp = form::Named("imgUp");
constexpr const form::Control& kImgDown = form::Named("imgDown");
constexpr const form::Control& kImage5 = form::Named("Image5");

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;  // the arrows' DblClick
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
}

// The halves are signed: while the mouse is captured it may be left of or above the window, and
// 0xFFFB must read as -5, not 65531.
POINT PointOf(LPARAM where) {
    return {static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
}

}  // namespace

// A window that cannot be made is not reported here: the error is kept for Form_Load and the other
// set-up is skipped. controls_ is built from scale_, so scale_ must stay declared before it in the
// class.
frmVarno::frmVarno(std::string programDirectory)
    : board_(std::move(programDirectory),
             [this] { PostMessageW(resultsTo_, kBoardResults, 0, 0); }),
      controls_(scale_) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, WindowProcedure);
    // A tool window is the kind that the taskbar leaves out; a popup has no border and no
    // title bar, and so no minimize or maximize button.
    const std::wstring caption = WidenUtf8(form::kForm.caption);
    // The handle returned is not used, because WindowProcedure has already stored it in hWnd_ from
    // the `this` passed here. Without WS_VISIBLE the window stays hidden at 0, 0 until
    // ShowCentred.
    CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                    scale_.Pixels(form::kForm.width), scale_.Pixels(form::kForm.height), nullptr,
                    nullptr, instance, this);
    if (hWnd_ == nullptr) {
        createError_ = GetLastError();
        return;
    }
    resultsTo_ = hWnd_;
    labelFont_ = scale_.MakeFont(form::kForm.font);
    txtMessage.Create(hWnd_, scale_);
    tooltips_.Create(hWnd_, controls_);
    lblInfoLeft_ = static_cast<float>(kLblInfo.place.left);
}

// hWnd_ is null once the window has gone, so closing it first does not destroy it twice. The
// messages that DestroyWindow sends still reach this object, whose members live until this body
// ends.
frmVarno::~frmVarno() {
    if (hWnd_ != nullptr) {
        DestroyWindow(hWnd_);
    }
}

// On a failure it returns before the panel is filled, and no timer has been started yet, since
// ShowCentred does that.
std::optional<std::string> frmVarno::Form_Load() {
    if (hWnd_ == nullptr) {
        return Report({Operation::OpenWindow, FailureKind::System, static_cast<int>(createError_)},
                      "");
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
    // The work area need not start at 0: with a 60-pixel taskbar on the left of a 1920-pixel
    // screen, a window 400 wide goes to 60 + (1860 - 400) / 2 = 790.
    const RECT& work = monitor.rcWork;
    const int width = scale_.Pixels(form::kForm.width);
    const int height = scale_.Pixels(form::kForm.height);
    SetWindowPos(hWnd_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hWnd_, SW_SHOW);
    // Paints at once instead of waiting for the message loop, which has not started yet.
    UpdateWindow(hWnd_);
    txtMessage.Focus();
    SetTimer(hWnd_, kTimer1, static_cast<UINT>(form::Named("Timer1").interval), nullptr);
    SetTimer(hWnd_, kTimer2, static_cast<UINT>(form::Named("Timer2").interval), nullptr);
    timer2Running_ = true;
}

// The system calls this without an object, so the object's pointer travels through CreateWindowExW
// to WM_NCCREATE and is then kept in the window's user data. Messages that come before that, such
// as WM_GETMINMAXINFO, find null there and get the default handling.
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
    // The last message of the window. From here on the handle is worthless, so both links between
    // window and object are cut.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        window->hWnd_ = nullptr;
        // PostMessageW with a null window posts to the calling thread's own queue, so a late
        // result from the worker cannot reach another window that was given the same handle.
        window->resultsTo_ = nullptr;
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    return window->HandleMessage(message, wParam, lParam);
}

LRESULT frmVarno::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_LBUTTONDOWN:
            OnPress(form::Button::Left, lParam, false);
            return 0;
        case WM_LBUTTONDBLCLK:
            OnPress(form::Button::Left, lParam, true);
            return 0;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            OnPress(form::Button::Other, lParam, false);
            return 0;
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            OnPress(form::Button::Other, lParam, true);
            return 0;
        case WM_LBUTTONUP:
            OnRelease(lParam);
            return 0;
        // Also sent during our own ReleaseCapture, in OnRelease and in StartWindowMove, so a press
        // has to be evaluated before the capture is let go.
        case WM_CAPTURECHANGED:
            clicks_.Cancel();
            return 0;
        case WM_PAINT:
            PaintFace(hWnd_, controls_, labelFont_.Get());
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case WM_CTLCOLOREDIT:
            return OnEditColours(wParam, lParam);
        case WM_NOTIFY:
            return OnNotify(wParam, lParam);
        case WM_ACTIVATE:
            OnActivate(wParam);
            return 0;
        case kBoardResults:
            OnBoardResults();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hWnd_, message, wParam, lParam);
    }
}

void frmVarno::OnTimer(WPARAM timer) {
    if (timer == kTimer1) {
        Timer1_Timer();
    } else if (timer == kTimer2 && timer2Running_) {
        Timer2_Timer();  // a tick already queued when the timer stopped is dropped
    }
}

// `second` is true for the double-click messages, which replace the second button-down of a quick
// pair. A press on no control is passed on as null.
void frmVarno::OnPress(form::Button button, LPARAM where, bool second) {
    const DrawnControl* under = controls_.At(PointOf(where));
    if (button == form::Button::Left) {
        SetCapture(hWnd_);  // the release is ours wherever it lands
    }
    Run(clicks_.Press(under != nullptr ? under->control : nullptr, button, second));
}

void frmVarno::OnRelease(LPARAM where) {
    const POINT point = PointOf(where);
    const form::Control* pressed = clicks_.Pressed();
    // Only the rectangle of the pressed control counts, not whichever control is frontmost there.
    // With the mouse captured, the point may lie outside the window altogether.
    const bool onPressed =
        pressed != nullptr && PtInRect(&controls_.Of(*pressed).pixels, point) != 0;
    // This must come before ReleaseCapture, which sends WM_CAPTURECHANGED before it returns and so
    // cancels the press. The handlers run last, with the mouse already free, as they may open a
    // message box or destroy the window.
    const form::MouseEvents events = clicks_.Release(form::Button::Left, onPressed);
    if (GetCapture() == hWnd_) {
        ReleaseCapture();
    }
    Run(events);
}

// Controls are compared by address: DrawnControl points into the form's table, and the constants
// above refer to entries of that same table. At most one handler runs for each call, and events on
// a control without a handler are dropped.
void frmVarno::Run(const form::MouseEvents& events) {
    const form::Control* control = events.control;
    const bool clickOrDblClick = events.click || events.dblClick;
    if (events.mouseDown && control == &kImage5) {
        Image5_MouseDown();
    } else if (events.click && control == &kImgAddMessage) {
        imgAddMessage_Click();
    } else if (events.click && control == &kImgClose) {
        imgClose_Click();
    } else if (clickOrDblClick && control == &kImgUp) {
        imgUp_Click();
    } else if (clickOrDblClick && control == &kImgDown) {
        imgDown_Click();
    }
}

LRESULT frmVarno::OnEditColours(WPARAM dc, LPARAM edit) {
    if (reinterpret_cast<HWND>(edit) != txtMessage.Handle()) {
        return DefWindowProcW(hWnd_, WM_CTLCOLOREDIT, dc, edit);
    }
    // The system paints the box's background with the brush returned here, after this call, so the
    // brush must outlive it.
    return reinterpret_cast<LRESULT>(txtMessage.Colours(reinterpret_cast<HDC>(dc)));
}

LRESULT frmVarno::OnNotify(WPARAM wParam, LPARAM notice) {
    if (tooltips_.Answer(*reinterpret_cast<NMHDR*>(notice))) {
        return 0;
    }
    return DefWindowProcW(hWnd_, WM_NOTIFY, wParam, notice);
}

// Typing always goes into the box, the one control that takes the focus.
void frmVarno::OnActivate(WPARAM state) {
    if (LOWORD(state) != WA_INACTIVE) {
        txtMessage.Focus();
    }
}

void frmVarno::OnBoardResults() {
    Show(board_.TakeResults(NarrowToUtf8(txtMessage.Text())));
}

int frmVarno::RunMessages() {
    // The qualifier is needed: inside the class, the plain name finds this method and not the free
    // function. A change notice does just what a tick of Timer1 does.
    return win32::RunMessages([this] { return reinterpret_cast<HANDLE>(board_.NoticesWaitable()); },
                              [this] { Timer1_Timer(); });
}

void frmVarno::Timer1_Timer() {
    board_.Tick();
}

void frmVarno::Timer2_Timer() {
    SlideHint();
}

void frmVarno::imgAddMessage_Click() {
    // The box is not changed here; a new text for it comes through Show.
    board_.Send(NarrowToUtf8(txtMessage.Text()));
}

void frmVarno::imgClose_Click() {
    // KillTimer leaves a WM_TIMER that is already queued in place, which is why OnTimer also
    // checks the flag for the second timer.
    KillTimer(hWnd_, kTimer1);
    KillTimer(hWnd_, kTimer2);
    timer2Running_ = false;
    // WM_DESTROY posts the quit message and WM_NCDESTROY clears hWnd_, both before this call
    // returns, so nothing after it may rely on the window.
    DestroyWindow(hWnd_);  // and with it the message loop, with status 0
}

void frmVarno::imgUp_Click() {
    Show(board_.ScrollUp());
}

void frmVarno::imgDown_Click() {
    Show(board_.ScrollDown());
}

void frmVarno::Image5_MouseDown() {
    HWND hWnd = hWnd_;
    // Returns only when the move is over. Meanwhile the system's own loop dispatches messages, so
    // the timers go on, but RunMessages does not wait on the notices' event until then.
    StartWindowMove(hWnd);
}

// The exact edge stays in lblInfoLeft_ and pixels are derived from it anew each time, so rounding
// errors never add up: at 96 dpi, where 15 twips make a pixel, 1000 twips give 67 and 990 give 66.
void frmVarno::SlideHint() {
    DrawnControl& lblInfo = controls_.Of(kLblInfo);
    const RECT before = lblInfo.pixels;
    const bool stops = hint_.SlideHint(lblInfoLeft_);
    lblInfo.pixels.left = scale_.NearestPixel(lblInfoLeft_);
    lblInfo.pixels.right = lblInfo.pixels.left + (before.right - before.left);
    // Both the old and the new place need painting, or the part that the hint has left would keep
    // its text.
    InvalidateRect(hWnd_, &before, FALSE);
    InvalidateRect(hWnd_, &lblInfo.pixels, FALSE);
    if (stops) {
        KillTimer(hWnd_, kTimer2);
        timer2Running_ = false;
    }
}

// The report comes last because MessageBoxW runs a message loop until it is closed: the box and
// panel are already up to date behind it, and ticks or results may enter this method again
// meanwhile.
void frmVarno::Show(form::WindowChanges changes) {
    if (changes.box) {
        txtMessage.SetText(WidenUtf8(*changes.box));
    }
    if (changes.panel) {
        ShowPanel();
    }
    if (changes.report) {
        MessageBoxW(hWnd_, WidenUtf8(*changes.report).c_str(), L"varno", MB_OK | MB_ICONERROR);
    }
}

void frmVarno::ShowPanel() {
    DrawnControl& lblMessage = controls_.Of(kLblMessage);
    // The widened string is a temporary that lasts until the end of this statement, by which time
    // the label holds its own text.
    lblMessage.text = form::ShownRows(std::wstring_view(WidenUtf8(board_.View())));
    // This only marks the area; the new rows are drawn at the next WM_PAINT.
    InvalidateRect(hWnd_, &lblMessage.pixels, FALSE);
}

}  // namespace varno::win32

// The program's standard module: the window move from a press on the emblem. On Windows the
// two user32 calls of the Windows window's own module do it (window_win32/module1.cpp);
// elsewhere a small layer of the same names stands in for them.
#include "module1.h"

#ifdef _WIN32
#include <windows.h>

#include "../window_win32/module1.h"
#else
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <cstdint>
#endif

namespace varno {

#ifndef _WIN32
namespace {

using HWND = WId;
using UINT = unsigned;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

constexpr UINT WM_NCLBUTTONDOWN = 161;
constexpr WPARAM HTCAPTION = 2;

// Moves a window by the pointer's travel until the button that pressed is let go. The window
// owns it, so a program that ends in the middle of a drag takes it along.
class PointerFollower : public QObject {
public:
    PointerFollower(QWidget* window, Qt::MouseButton button)
        : QObject(window),
          window_(window),
          button_(button),
          grip_(QCursor::pos() - window->frameGeometry().topLeft()) {
        qApp->installEventFilter(this);
    }
    ~PointerFollower() override { Finish(); }
    PointerFollower(const PointerFollower&) = delete;
    PointerFollower& operator=(const PointerFollower&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons().testFlag(button_)) {
                window_->move(move->globalPosition().toPoint() - grip_);
            } else {
                Finish();
                deleteLater();
            }
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == button_) {
            Finish();
            deleteLater();
        }
        return false;
    }

private:
    // At once, so that no event queued before the deletion moves the window any more.
    void Finish() {
        if (qApp != nullptr) {
            qApp->removeEventFilter(this);
        }
    }

    QWidget* window_;
    Qt::MouseButton button_;
    QPoint grip_;
};

// The press already holds the pointer for the pressed window; Qt gives it up itself when
// the window system's move takes over, so there is nothing of ours to free.
BOOL ReleaseCapture() {
    return 1;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM) {
    QWidget* window = QWidget::find(hWnd);
    if (Msg != WM_NCLBUTTONDOWN || wParam != HTCAPTION || window == nullptr) {
        return 0;
    }
    // On X11 the system move starts as a left-button drag from where Qt last saw the
    // pointer: a right-button drag never ends and a press on a child jumps the window, so
    // there the window follows the pointer itself.
    const Qt::MouseButton button = [] {
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (held.testFlag(b)) {
                return b;
            }
        }
        return Qt::NoButton;
    }();
    if (button == Qt::NoButton) {
        return 0;
    }
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!onX11 && window->windowHandle() != nullptr && window->windowHandle()->startSystemMove()) {
        return 0;
    }
    // A second button pressed during a move leaves the move to the first.
    static QPointer<PointerFollower> following;
    if (following == nullptr) {
        following = new PointerFollower(window, button);
    }
    return 0;
}

}  // namespace
#endif

void StartWindowMove(WId& hWnd) {
#ifdef _WIN32
    // A window's handle reaches us as the integer Qt keeps it in.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    HWND handle = reinterpret_cast<HWND>(hWnd);
    win32::StartWindowMove(handle);
#else
    ReleaseCapture();
    SendMessageA(hWnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
#endif
}

}  // namespace varno

// The window move from a press on the emblem: the press under way handed to the window
// system's own move through Qt, or, where X11 would mishandle that, the window following the
// pointer itself.
#include "window_move.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace varno {
namespace {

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

// The button of the press under way, if it is still held.
Qt::MouseButton HeldButton() {
    const Qt::MouseButtons held = QGuiApplication::mouseButtons();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (held.testFlag(button)) {
            return button;
        }
    }
    return Qt::NoButton;
}

}  // namespace

// The press already holds the pointer for the pressed window, and Qt gives it up itself when
// the window system's move takes over, so nothing of ours is freed first.
void StartWindowMove(WId& hWnd) {
    QWidget* window = QWidget::find(hWnd);
    const Qt::MouseButton button = HeldButton();
    if (window == nullptr || button == Qt::NoButton) {
        return;
    }
    // On X11 the system move starts as a left-button drag from where Qt last saw the
    // pointer: a right-button drag never ends and a press on a child jumps the window, so
    // there the window follows the pointer itself.
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!onX11 && window->windowHandle() != nullptr && window->windowHandle()->startSystemMove()) {
        return;
    }
    // A second button pressed during a move leaves the move to the first.
    static QPointer<PointerFollower> following;
    if (following == nullptr) {
        following = new PointerFollower(window, button);
    }
}

}  // namespace varno

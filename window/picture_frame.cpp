// A picture frame: draws its picture stretched to its size, or nothing, and reports the mouse.
#include "picture_frame.h"

#include <QMouseEvent>
#include <QPainter>

#include "text_conversion.h"

namespace varno {
namespace {

form::Button ButtonOf(const QMouseEvent& event) {
    return event.button() == Qt::LeftButton ? form::Button::Left : form::Button::Other;
}

QString PictureOf(const form::Control& control) {
    if (control.picture.empty()) {
        return {};
    }
    return QStringLiteral(":/") + FromUtf8(control.picture);
}

}  // namespace

PictureFrame::PictureFrame(QWidget* parent, const form::Control& control, form::ClickRule& clicks)
    : QWidget(parent), control_(control), clicks_(clicks), picture_(PictureOf(control)) {
    setFocusPolicy(Qt::NoFocus);
}

void PictureFrame::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture_);  // stretched, proportions not kept
}

void PictureFrame::mousePressEvent(QMouseEvent* event) {
    Fire(clicks_.Press(&control_, ButtonOf(*event), false));
}

// Qt gives the second press of a double-click as this event alone, in place of a press.
void PictureFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    Fire(clicks_.Press(&control_, ButtonOf(*event), true));
}

// Qt sends the release to the frame that the button went down on, wherever it lands.
void PictureFrame::mouseReleaseEvent(QMouseEvent* event) {
    Fire(clicks_.Release(ButtonOf(*event), rect().contains(event->position().toPoint())));
}

void PictureFrame::Fire(const form::MouseEvents& events) {
    if (events.control != &control_) {
        return;
    }
    if (events.mouseDown) {
        emit MouseDown();
    }
    if (events.dblClick) {
        emit DblClick();
    }
    if (events.click) {
        emit Click();
    }
}

}  // namespace varno

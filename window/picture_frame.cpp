// A picture frame: draws its picture stretched to its size, or nothing, and reports the mouse.
#include "picture_frame.h"

#include <QMouseEvent>
#include <QPainter>

namespace varno {

PictureFrame::PictureFrame(QWidget* parent, const QString& picture)
    : QWidget(parent), picture_(picture) {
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

void PictureFrame::mousePressEvent(QMouseEvent*) {
    emit MouseDown();
}

void PictureFrame::mouseReleaseEvent(QMouseEvent* event) {
    const bool endsDoubleClick = releaseEndsDoubleClick_;
    releaseEndsDoubleClick_ = false;
    // A click is the left button pressed and let go on the frame.
    if (event->button() == Qt::LeftButton && !endsDoubleClick &&
        rect().contains(event->position().toPoint())) {
        emit Click();
    }
}

void PictureFrame::mouseDoubleClickEvent(QMouseEvent* event) {
    emit MouseDown();  // the second press of a double-click is a press all the same
    if (event->button() == Qt::LeftButton) {
        releaseEndsDoubleClick_ = true;
        emit DblClick();
    }
}

}  // namespace varno

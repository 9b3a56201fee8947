// A picture frame: draws its picture stretched to its size, or nothing, and reports the mouse.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "click_rule.h"

namespace varno {

class PictureFrame : public QWidget {
    Q_OBJECT
public:
    // The frame of `control` in the form's table. The frames of one window hand their presses
    // and releases to the window's one `clicks`, which tells what they are. A control with no
    // picture makes a hotspot: it draws nothing and only catches the mouse.
    PictureFrame(QWidget* parent, const form::Control& control, form::ClickRule& clicks);

    bool IsHotspot() const { return picture_.isNull(); }

signals:
    void Click();
    void DblClick();
    void MouseDown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Fire(const form::MouseEvents& events);

    const form::Control& control_;
    form::ClickRule& clicks_;
    QPixmap picture_;
};

}  // namespace varno

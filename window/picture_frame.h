// A picture frame: draws its picture stretched to its size, or nothing, and reports the mouse.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace varno {

class PictureFrame : public QWidget {
    Q_OBJECT
public:
    // An empty `picture` makes a hotspot: it draws nothing and only catches the mouse.
    PictureFrame(QWidget* parent, const QString& picture = {});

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
    QPixmap picture_;
    // The release that ends a double-click is no click of its own.
    bool releaseEndsDoubleClick_ = false;
};

}  // namespace varno

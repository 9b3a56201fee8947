// A label whose left edge is a real number of twips, drawn at the nearest whole pixel.
#pragma once

#include <QLabel>

namespace varno {

class TwipsLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    float Left() const { return left_; }
    void SetLeft(float twips);

private:
    // The widget itself only keeps whole pixels, so the exact edge is held here and
    // nowhere else.
    float left_ = 0;
};

}  // namespace varno

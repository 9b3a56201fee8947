// Twips, the unit every place and size of the window is given in, and their pixels.
#pragma once

#include <QRect>

namespace varno {

inline constexpr int kTwipsPerPixel = 15;

// Device-independent pixels: Qt's high-DPI scaling turns them into the screen's own.
constexpr int Px(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace varno

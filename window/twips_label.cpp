// A label whose left edge is a real number of twips, drawn at the nearest whole pixel.
#include "twips_label.h"

#include <cmath>

#include "twips.h"

namespace varno {

void TwipsLabel::SetLeft(float twips) {
    left_ = twips;
    move(static_cast<int>(std::lround(twips / static_cast<float>(kTwipsPerPixel))), y());
}

}  // namespace varno

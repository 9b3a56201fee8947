// The arithmetic of the hint slide, one step per tick of Timer2, for both windows.
#pragma once

#include <cstdint>

namespace varno::form {

inline constexpr std::int16_t kHintStep = 10;  // twips per tick
inline constexpr float kHintTurnBack = 3800;
inline constexpr float kHintStop = 3000;

// Moves the label's left edge `lblInfoLeft` (twips) one step the way `intHintDir` points and
// turns the direction past the turn-back bound. Returns true on the one tick at which Timer2
// must stop for good. Both tests look at the edge after the move, in this order, so the tick
// that turns back does not also stop.
inline bool SlideHintStep(float& lblInfoLeft, std::int16_t& intHintDir) {
    const auto step = static_cast<std::int16_t>(intHintDir * kHintStep);
    lblInfoLeft = static_cast<float>(step) + lblInfoLeft;
    if (lblInfoLeft > kHintTurnBack) {
        intHintDir = -1;
    }
    return lblInfoLeft < kHintStop && intHintDir == -1;
}

}  // namespace varno::form

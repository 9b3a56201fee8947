// The hint slide, one step per tick of Timer2, for both windows: the hint's own state, the way
// it slides, and the arithmetic of a step. Its left edge is the label's, kept by each window.
#pragma once

#include <cstdint>

namespace varno::form {

inline constexpr std::int16_t kHintStep = 10;  // twips per tick
inline constexpr float kHintTurnBack = 3800;
inline constexpr float kHintStop = 3000;

class HintSlide {
public:
    // Part of the window's start-up, before the file is read: the hint first slides right.
    void StartUp() { intHintDir = 1; }

    // Moves the label's left edge `lblInfoLeft` (twips) one step the way the hint slides, and
    // turns it back past the turn-back bound. Returns true on the one tick at which Timer2
    // must stop for good. Both tests look at the edge after the move, in this order, so the
    // tick that turns back does not also stop.
    bool SlideHint(float& lblInfoLeft) {
        const auto step = static_cast<std::int16_t>(intHintDir * kHintStep);
        lblInfoLeft = static_cast<float>(step) + lblInfoLeft;
        if (lblInfoLeft > kHintTurnBack) {
            intHintDir = -1;
        }
        return lblInfoLeft < kHintStop && intHintDir == -1;
    }

    // +1 while it slides right, -1 once it has turned back; 0 before start-up.
    std::int16_t Direction() const { return intHintDir; }

private:
    std::int16_t intHintDir = 0;
};

}  // namespace varno::form

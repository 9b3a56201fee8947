// The hint's slide tick by tick: where it turns back, and the one tick at which it stops.
#include <gtest/gtest.h>

#include <ostream>

#include "form_table.h"
#include "hint_slide.h"

namespace varno::form {
namespace {

struct Slide {
    float start;   // the label's left edge at start-up, in twips
    int turnTick;  // the first tick that slides left
    int stopTick;  // the one tick that stops Timer2
    float stopLeft;
};

void PrintTo(const Slide& slide, std::ostream* out) {
    *out << "from " << slide.start;
}

class HintSlideTest : public ::testing::TestWithParam<Slide> {};

TEST_P(HintSlideTest, TurnsBackPastTheBoundAndStopsOnceLeftOfTheStop) {
    const Slide& slide = GetParam();
    HintSlide hint;
    hint.StartUp();
    float left = slide.start;
    int turnTick = 0;
    int stopTick = 0;
    for (int tick = 1; tick <= 1000 && stopTick == 0; ++tick) {
        const bool stops = hint.SlideHint(left);
        if (turnTick == 0 && hint.Direction() == -1) {
            turnTick = tick;
            EXPECT_FALSE(stops) << "the tick that turns back also stopped";
        }
        if (stops) {
            stopTick = tick;
        }
    }
    EXPECT_EQ(turnTick, slide.turnTick);
    EXPECT_EQ(stopTick, slide.stopTick);
    EXPECT_EQ(left, slide.stopLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, HintSlideTest,
    ::testing::Values(
        // The label's own place: 369 steps right to 3810, 82 back to 2990; at 3000 it goes on.
        Slide{static_cast<float>(Named("lblInfo").place.left), 369, 451, 2990},
        // 3800 itself is not past the turn-back bound.
        Slide{3790, 2, 84, 2990}, Slide{3795, 1, 82, 2995},
        // Starting on the stop bound, going right, is no stop.
        Slide{3000, 81, 163, 2990}));

TEST(HintSlide, StartUpTurnsItRight) {
    HintSlide hint;
    EXPECT_EQ(hint.Direction(), 0);
    hint.StartUp();
    EXPECT_EQ(hint.Direction(), 1);
    float left = 120;
    EXPECT_FALSE(hint.SlideHint(left));
    EXPECT_EQ(left, 130);
}

}  // namespace
}  // namespace varno::form

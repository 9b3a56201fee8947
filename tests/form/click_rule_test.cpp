// Presses and releases on the pictures, as both windows hand them over, and the MouseDown,
// Click and DblClick events they make.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "click_rule.h"

namespace varno::form {
namespace {

// These point into the form's table, so the tests compare controls by address and not by name.
// Named throws for a name the table lacks, which would end the program while these are set up,
// before any test runs.
const Control* const kUp = &Named("imgUp");
const Control* const kDown = &Named("imgDown");
const Control* const kEmblem = &Named("Image5");

// One thing the window hands over, and what must come back.
struct Step {
    enum { Press, Release, Cancel } what;
    // Null for a release or a cancel, since neither call takes a control: the rule has to remember
    // the pressed one itself.
    const Control* control;  // a press's
    Button button;
    bool secondOrOnPressed;  // a press's `second`, a release's `onPressed`
    MouseEvents fires;
};

// A press on null expects no MouseDown, as a press on the bare window hits no control.
Step Press(const Control* control, Button button = Button::Left) {
    return {
        Step::Press, control, button, false, {.control = control, .mouseDown = control != nullptr}};
}
// The second press of a double-click, as the window system counts it.
Step SecondPress(const Control* control, bool dblClick, Button button = Button::Left) {
    // Unlike Press, this expects a MouseDown even for null, so pass it a real control. A DblClick
    // comes on top of the MouseDown, not in its place.
    return {Step::Press,
            control,
            button,
            true,
            {.control = control, .mouseDown = true, .dblClick = dblClick}};
}
// `clicked` is only the expected result and never reaches the rule. Release(nullptr) is thus a
// release on the pressed control that must still click nothing, as after a double-click, while
// Release(nullptr, false) is one off the control.
Step Release(const Control* clicked, bool onPressed = true, Button button = Button::Left) {
    return {Step::Release, nullptr, button, onPressed,
            clicked == nullptr ? MouseEvents{} : MouseEvents{.control = clicked, .click = true}};
}
Step Cancel() {
    return {Step::Cancel, nullptr, Button::Left, false, {}};
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Sequence; without it a failure would print the parameter's raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out) {
    *out << sequence.name;
}

class ClickRuleTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(ClickRuleTest, FiresWhatEachStepIs) {
    // One rule lives through the whole sequence, because what a second press or a release fires
    // depends on the steps before it.
    ClickRule clicks;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        ++index;
        // Made anew for each step: Cancel returns nothing, so its step compares these empty events
        // with the empty ones expected, not with what the step before fired.
        MouseEvents fired;
        switch (step.what) {
            case Step::Press:
                fired = clicks.Press(step.control, step.button, step.secondOrOnPressed);
                break;
            case Step::Release:
                fired = clicks.Release(step.button, step.secondOrOnPressed);
                break;
            case Step::Cancel:
                clicks.Cancel();
                break;
        }
        EXPECT_EQ(fired.control, step.fires.control) << "step " << index;
        EXPECT_EQ(fired.mouseDown, step.fires.mouseDown) << "step " << index;
        EXPECT_EQ(fired.click, step.fires.click) << "step " << index;
        EXPECT_EQ(fired.dblClick, step.fires.dblClick) << "step " << index;
    }
}

constexpr Button kOther = Button::Other;

// Each name becomes part of a test's name, so it must be unique and hold only letters and digits.
// In OtherButtonsLeaveALeftPressAlone the left release at step 6 still ends the double-click
// without a click, and the one at step 10 still clicks kDown, though the other button went down
// and up in between.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ClickRuleTest,
    ::testing::Values(
        Sequence{"PressAndReleaseOnTheControlIsAClick", {Press(kUp), Release(kUp)}},
        Sequence{"ReleaseOffTheControlClicksNothing", {Press(kUp), Release(nullptr, false)}},
        Sequence{"PressOnNothingFiresNothing", {Press(nullptr), Release(nullptr)}},
        Sequence{"SecondPressOnTheClickedControlIsADblClickAndItsReleaseNoClick",
                 {Press(kUp), Release(kUp), SecondPress(kUp, true), Release(nullptr)}},
        Sequence{"SecondPressOnAnotherControlIsAPressOfItsOwn",
                 {Press(kUp), Release(kUp), SecondPress(kDown, false), Release(kDown)}},
        Sequence{"SecondPressAfterAPressThatClickedNothing",
                 {Press(kUp), Release(nullptr, false), SecondPress(kUp, false), Release(kUp)}},
        Sequence{"PressAfterADoubleClickStartsAfresh",
                 {Press(kUp), Release(kUp), SecondPress(kUp, true), Release(nullptr),
                  SecondPress(kUp, false), Release(kUp)}},
        Sequence{"OtherButtonsPressButNeverClick",
                 {Press(kEmblem, kOther), Release(nullptr, true, kOther),
                  SecondPress(kEmblem, false, kOther), Release(nullptr, true, kOther)}},
        Sequence{"OtherButtonsLeaveALeftPressAlone",
                 {Press(kUp), Release(kUp), SecondPress(kUp, true), Press(kUp, kOther),
                  Release(nullptr, true, kOther), Release(nullptr), Press(kDown),
                  Press(kDown, kOther), Release(nullptr, true, kOther), Release(kDown)}},
        Sequence{"LosingTheMouseClicksNothing",
                 {Press(kUp), Cancel(), Release(nullptr), SecondPress(kUp, false)}}),
    [](const ::testing::TestParamInfo<Sequence>& param) { return std::string(param.param.name); });

// The other button's press on kEmblem must not replace kUp, and both a left release and a cancel
// must clear the control.
TEST(ClickRule, PressedIsTheControlTheLeftButtonIsDownOn) {
    ClickRule clicks;
    clicks.Press(kUp, Button::Left, false);
    clicks.Press(kEmblem, Button::Other, false);
    EXPECT_EQ(clicks.Pressed(), kUp);
    clicks.Release(Button::Left, true);
    EXPECT_EQ(clicks.Pressed(), nullptr);
    clicks.Press(kDown, Button::Left, false);
    clicks.Cancel();
    EXPECT_EQ(clicks.Pressed(), nullptr);
}

}  // namespace
}  // namespace varno::form

// When a press and a release of the mouse on the pictures are a MouseDown, a Click or a DblClick,
// for both windows: each window hands its presses and releases over and runs what comes back.
#pragma once

#include "form_table.h"

namespace varno::form {

// Only the left button clicks; every button presses.
enum class Button { Left, Other };

// What one press or release is: the events it fires, on the control they belong to.
struct MouseEvents {
    const Control* control = nullptr;
    bool mouseDown = false;
    bool click = false;
    bool dblClick = false;

    bool operator==(const MouseEvents&) const = default;
};

class ClickRule {
public:
    // `button` went down on `control` (none: on no picture or label); `second` when the
    // window system counts it as the second press of a double-click. Any button's press is a
    // MouseDown. A left press is a DblClick as well where it is the second of a double-click
    // and lands on the control that the first click was a click on.
    MouseEvents Press(const Control* control, Button button, bool second) {
        MouseEvents events{.control = control, .mouseDown = control != nullptr};
        if (button != Button::Left) {
            return events;
        }
        events.dblClick = second && control != nullptr && control == lastClicked_;
        lastClicked_ = nullptr;
        releaseEndsDoubleClick_ = events.dblClick;
        pressed_ = control;
        return events;
    }

    // `button` went up; `onPressed`: the pointer is on the control that the left press went
    // down on. A click is the left button pressed and let go on the same control; the release
    // that ends a double-click is no click of its own.
    MouseEvents Release(Button button, bool onPressed) {
        if (button != Button::Left) {
            return {};
        }
        const Control* control = pressed_;
        const bool endsDoubleClick = releaseEndsDoubleClick_;
        pressed_ = nullptr;
        releaseEndsDoubleClick_ = false;
        if (control == nullptr || endsDoubleClick || !onPressed) {
            return {};
        }
        lastClicked_ = control;
        return {.control = control, .click = true};
    }

    // The window lost the mouse before the release: that press clicks nothing.
    void Cancel() { pressed_ = nullptr; }

    // The control the left button is down on, if any.
    const Control* Pressed() const { return pressed_; }

private:
    const Control* pressed_ = nullptr;
    const Control* lastClicked_ = nullptr;  // where a double-click must land to be one
    bool releaseEndsDoubleClick_ = false;
};

}  // namespace varno::form

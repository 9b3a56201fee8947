// The window frmVarno: its controls, its ten events and the hint slide.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "click_rule.h"
#include "form_table.h"
#include "hint_slide.h"
#include "message_board.h"

class QPlainTextEdit;
class QTimer;

namespace varno {

class MessageFileWatcher;
class PictureFrame;
class TwipsLabel;

class frmVarno : public QWidget {
    Q_OBJECT
public:
    // The message file is looked for in `programDirectory`.
    explicit frmVarno(std::string programDirectory);

    // The window's Load: a report when start-up failed, and then the window is never shown.
    std::optional<std::string> Form_Load();
    // Shows the window centred on the screen and starts both timers.
    void ShowCentred();

    const MessageBoard& Board() const { return board_; }
    const form::HintSlide& Hint() const { return hint_; }

private slots:
    void Timer1_Timer();
    void Timer2_Timer();
    void imgAddMessage_Click();
    void imgClose_Click();
    // Bound to DblClick as well: every press on an arrow scrolls one line.
    void imgUp_Click();
    void imgDown_Click();
    void Image5_MouseDown();

private:
    // Makes the control of the form's table, below all made before it.
    void MakeControl(const form::Control& control);
    template <typename Control>
    Control* Named(std::string_view name) const;
    void SlideHint();
    void ShowPanel();
    void ShowPostOutcome(const PostOutcome& outcome);

    MessageBoard board_;
    form::HintSlide hint_;
    form::ClickRule clicks_;  // shared by the picture frames

    // The controls the events use; the decorations are only drawn, and nothing refers to them.
    QTimer* Timer2;
    QTimer* Timer1;
    MessageFileWatcher* fileWatcher;  // brings Timer1's poll forward on a change made here
    QPlainTextEdit* txtMessage;
    TwipsLabel* lblInfo;
    PictureFrame* imgAddMessage;
    PictureFrame* imgClose;
    PictureFrame* Image5;
    PictureFrame* imgUp;
    PictureFrame* imgDown;
    TwipsLabel* lblMessage;
};

}  // namespace varno

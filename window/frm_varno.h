// The window frmVarno: its controls, its ten events and the hint slide.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "board_controller.h"
#include "click_rule.h"
#include "form_table.h"
#include "hint_slide.h"

class QPlainTextEdit;
class QSocketNotifier;
class QThread;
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
    ~frmVarno() override;
    frmVarno(const frmVarno&) = delete;
    frmVarno& operator=(const frmVarno&) = delete;

    // The window's Load: a report when start-up failed, and then the window is never shown.
    std::optional<std::string> Form_Load();
    // Shows the window centred on the screen and starts both timers.
    void ShowCentred();

    const form::BoardController& Board() const { return board_; }
    const form::HintSlide& Hint() const { return hint_; }
    MessageFileWatcher* FileWatcher() const { return fileWatcher; }

private slots:
    void Timer1_Timer();
    void Timer2_Timer();
    void imgAddMessage_Click();
    void imgClose_Click();
    // Bound to DblClick as well: every press on an arrow scrolls one line.
    void imgUp_Click();
    void imgDown_Click();
    void Image5_MouseDown();
    // The worker finished some file work: its results, on this thread.
    void BoardResults();

private:
    // Makes the control of the form's table, below all made before it.
    void MakeControl(const form::Control& control);
    template <typename Control>
    Control* Named(std::string_view name) const;
    void SlideHint();
    void ShowPanel();
    void Show(form::WindowChanges changes);
    // Follows the file server's change notices, where they come, so that one brings Timer1's
    // poll at once; lets go of them where the watch gave up.
    void WatchNotices();

    form::BoardController board_;
    form::HintSlide hint_;
    form::ClickRule clicks_;  // shared by the picture frames

    // The controls the events use; the decorations are only drawn, and nothing refers to them.
    QTimer* Timer2;
    QTimer* Timer1;
    MessageFileWatcher* fileWatcher;  // brings Timer1's poll forward on a change made here
    // The watcher's own thread: its look at the file's path waits there, not here, when the
    // share does not answer.
    QThread* watcherThread_;
    QSocketNotifier* notices_ = nullptr;  // the server's change notices, on an SMB share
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

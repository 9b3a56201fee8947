// The window frmVarno: its controls, its ten events and the hint slide.
#pragma once

#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "accessibility.h"
#include "message_board.h"
#include "message_file_watcher.h"
#include "picture_frame.h"
#include "twips_label.h"

namespace varno {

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

public slots:
    void Timer1_Timer();
    void Timer2_Timer();
    void imgAddMessage_Click();
    void imgClose_Click();
    void imgUp_Click();
    void imgUp_DblClick();
    void imgDown_Click();
    void imgDown_DblClick();
    void Image5_MouseDown();

private:
    void SlideHint();
    void ShowPanel();

    MessageBoard board_;
    std::optional<std::string>
        shownView_;  // what lblMessage shows: an unchanged poll costs nothing

    QTimer* Timer2;
    QTimer* Timer1;
    MessageFileWatcher* fileWatcher;  // brings Timer1's poll forward on a change made here
    QPlainTextEdit* txtMessage;
    TwipsLabel* lblInfo;
    PictureFrame* imgAddMessage;
    PictureFrame* Image6;
    PictureFrame* imgClose;
    PictureFrame* imgClose1;
    PictureFrame* Image5;
    PictureFrame* Image3;
    PictureFrame* imgSend;
    PictureFrame* imgUp;
    PictureFrame* imgDown;
    PictureFrame* Image2;
    NamedLabel* lblMessage;
    PictureFrame* Image1;
    PictureFrame* Image4;
};

}  // namespace varno

// The window frmVarno on Windows: one borderless window that draws its pictures and labels
// itself (painting.cpp), finds which of them the mouse is on (controls.cpp) and counts its
// clicks by the form's rule; the text box is the one window of its own (text_box.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "board_controller.h"
#include "click_rule.h"
#include "controls.h"
#include "form_to_gdi.h"
#include "gdi.h"
#include "hint_slide.h"
#include "text_box.h"
#include "tooltips.h"

namespace varno::win32 {

class frmVarno {
public:
    // The message file is looked for in `programDirectory`. Needs COM, for the pictures.
    explicit frmVarno(std::string programDirectory);
    ~frmVarno();
    frmVarno(const frmVarno&) = delete;
    frmVarno& operator=(const frmVarno&) = delete;

    // The window's Load: a report when start-up failed, and then the window is never shown.
    std::optional<std::string> Form_Load();
    // Shows the window centred on the primary monitor's work area and starts both timers.
    void ShowCentred();
    // The window's messages until EXIT, and Timer1's tick at once when a change notice
    // comes; the exit status.
    int RunMessages();

private:
    static LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // One case a message, each handing it to one method.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void OnTimer(WPARAM timer);
    void OnPress(form::Button button, LPARAM where, bool second);
    void OnRelease(LPARAM where);
    // Runs what the event table binds to the events of one press or release.
    void Run(const form::MouseEvents& events);
    LRESULT OnEditColours(WPARAM dc, LPARAM edit);
    LRESULT OnNotify(WPARAM wParam, LPARAM notice);
    void OnActivate(WPARAM state);
    // The worker finished some file work: its results, on this thread.
    void OnBoardResults();

    // The ten events.
    void Timer1_Timer();
    void Timer2_Timer();
    void imgAddMessage_Click();
    void imgClose_Click();
    void imgUp_Click();  // DblClick too: every press on an arrow scrolls one line
    void imgDown_Click();
    void Image5_MouseDown();

    void SlideHint();
    void ShowPanel();
    void Show(form::WindowChanges changes);

    form::BoardController board_;
    form::HintSlide hint_;
    form::ClickRule clicks_;
    Scale scale_;
    Controls controls_;
    Font labelFont_;
    TextBox txtMessage;
    Tooltips tooltips_;
    HWND hWnd_ = nullptr;
    std::atomic<HWND> resultsTo_ = nullptr;  // hWnd_, for the worker's thread to post to
    DWORD createError_ = 0;                  // why the window could not be made
    float lblInfoLeft_ = 0;                  // the hint's left edge in twips, kept exactly
    bool timer2Running_ = false;
};

}  // namespace varno::win32

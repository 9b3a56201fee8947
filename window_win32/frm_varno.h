// The window frmVarno on Windows: one borderless window that draws its pictures and labels
// itself and finds which of them the mouse is on, as windowless controls are; the text box is
// the one window of its own.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "form_table.h"
#include "hint_slide.h"
#include "message_board.h"

namespace varno::win32 {

class frmVarno {
public:
    // The message file is looked for in `programDirectory`.
    explicit frmVarno(std::string programDirectory);
    ~frmVarno();
    frmVarno(const frmVarno&) = delete;
    frmVarno& operator=(const frmVarno&) = delete;

    // The window's Load: a report when start-up failed, and then the window is never shown.
    std::optional<std::string> Form_Load();
    // Shows the window centred on the primary monitor's work area and starts both timers.
    void ShowCentred();

private:
    // A picture frame or a label of the form's table, with what it draws.
    struct Drawn {
        const form::Control* control = nullptr;
        RECT pixels{};
        HBITMAP picture = nullptr;  // stretched to `pixels`; none for a hotspot or a label
        std::wstring text;          // a label's
        std::wstring tooltip;
    };

    static LRESULT CALLBACK WindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // The ten events.
    void Timer1_Timer();
    void Timer2_Timer();
    void imgAddMessage_Click();
    void imgClose_Click();
    void imgUp_Click();  // DblClick too: every press on an arrow scrolls one line
    void imgDown_Click();
    void Image5_MouseDown();

    void MakeControls();
    void MakeTooltips();
    Drawn& NamedDrawn(std::string_view name);
    int Pixels(int twips) const;
    RECT PixelRect(const form::TwipsRect& place) const;
    // The frontmost picture frame or label under `point`, if any.
    Drawn* ControlAt(POINT point);
    void Press(Drawn* control, bool secondOfDoubleClick);
    void Release(POINT point);
    void Paint();
    void SlideHint();
    void ShowPanel();
    const wchar_t* TooltipAt(UINT_PTR tool);

    MessageBoard board_;
    form::HintSlide hint_;
    int dpi_ = 96;
    HWND hWnd_ = nullptr;
    HWND txtMessage = nullptr;
    HWND tooltips_ = nullptr;
    HFONT labelFont_ = nullptr;
    HFONT txtMessageFont_ = nullptr;
    HBRUSH txtMessageBrush_ = nullptr;
    std::array<Drawn, form::kControls.size()> drawn_{};  // in the table's order; timers empty
    float lblInfoLeft_ = 0;  // the hint's left edge in twips, kept exactly
    bool timer2Running_ = false;
    Drawn* pressed_ = nullptr;      // the control the left button went down on
    Drawn* lastClicked_ = nullptr;  // where a double-click must land to be one
    bool releaseEndsDoubleClick_ = false;

    Drawn* lblInfo = nullptr;
    Drawn* lblMessage = nullptr;
    Drawn* imgAddMessage = nullptr;
    Drawn* imgClose = nullptr;
    Drawn* imgUp = nullptr;
    Drawn* imgDown = nullptr;
    Drawn* Image5 = nullptr;
};

}  // namespace varno::win32

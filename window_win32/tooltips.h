// The tooltips of the pictures that have one, each shown only where its picture is frontmost.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "controls.h"

namespace varno::win32 {

class Tooltips {
public:
    // The tooltip window of `owner`, which is destroyed with it, and a tool for each control
    // with a tooltip; `controls` must outlive the owner.
    void Create(HWND owner, const Controls& controls);

    // Answers the tooltip window's request for a text; false for any other notice.
    bool Answer(NMHDR& notice) const;

private:
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    const Controls* controls_ = nullptr;
};

}  // namespace varno::win32

// The two user32 calls of the window move: give up the mouse capture that the press took,
// then tell the window it was pressed on its title bar.
#include <windows.h>

#include "title_bar_press.h"

namespace varno {

void PressOnTitleBar(std::uintptr_t hWnd) {
    ReleaseCapture();
    // A window's handle reaches us as the integer Qt keeps it in.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    SendMessageA(reinterpret_cast<HWND>(hWnd), WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

}  // namespace varno

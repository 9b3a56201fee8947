// The program's standard module: the window move from a press on the emblem. ReleaseCapture
// and SendMessageA are user32's own, declared by <windows.h>; their results are not looked at.
#include "module1.h"

namespace varno::win32 {

void StartWindowMove(HWND& hWnd) {
    // The press gave the mouse to the window; the move that the system starts needs it free.
    ReleaseCapture();
    SendMessageA(hWnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

}  // namespace varno::win32

// The program's standard module: the window move from a press on the emblem, and the two user32
// functions it calls.
#pragma once

#include <windows.h>

namespace varno::win32 {

// Hands the press now under way to Windows as a press on the title bar of `hWnd`, so that the
// system's own move runs and the window follows the pointer until the button is released.
void StartWindowMove(HWND& hWnd);

}  // namespace varno::win32

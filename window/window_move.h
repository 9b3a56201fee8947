// The window move from a press on the emblem: the press under way handed to the window
// system's own move, as the program's standard module Модуль1 does it on Windows.
#pragma once

#include <qwindowdefs.h>

namespace varno {

// Hands the press now under way to the window system as the start of a move of the window
// `hWnd`, so that the window follows the pointer until the button is released.
void StartWindowMove(WId& hWnd);

}  // namespace varno

// The program's standard module: the window move from a press on the emblem.
#pragma once

#include <QWidget>

namespace varno {

// Hands the press to the window system as a press on a title bar, so the window follows the
// pointer until the button is released.
void StartWindowMove(WId& hWnd);

}  // namespace varno

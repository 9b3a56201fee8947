// Where the Windows window draws: its whole face, every picture and label of the form.
#pragma once

#include <windows.h>

#include "controls.h"

namespace varno::win32 {

// Answers WM_PAINT for `window`: its face from `controls`, the labels in `labelFont`.
void PaintFace(HWND window, const Controls& controls, HFONT labelFont);

}  // namespace varno::win32

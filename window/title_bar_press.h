// The press on a title bar through user32, kept free of Qt so that it builds and is checked
// wherever the Windows headers are, Qt for Windows or not.
#pragma once

#include <cstdint>

namespace varno {

// Hands the mouse press now under way to Windows as a press on the title bar of the window
// `hWnd`, so that the window follows the pointer until the button is released.
void PressOnTitleBar(std::uintptr_t hWnd);

}  // namespace varno

// Keeps the window out of the taskbar, which window flags alone do not do on X11.
#pragma once

class QWidget;

namespace varno {

// Call before the window is first shown: the window manager reads the state when it maps it.
void SkipTaskbar(QWidget& window);

}  // namespace varno

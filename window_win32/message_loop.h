// The program's message loop on Windows, which also wakes when the file server's change notices
// come (share_watch.h), as the Qt window's event loop does for its descriptor: a notice is
// acted on at once, not at the next tick of the timer.
#pragma once

#include <windows.h>

#include <functional>

namespace varno::win32 {

// Dispatches this thread's messages until WM_QUIT, whose status it returns, and runs `notice`
// whenever the event that `notices` gives is set; `notices` is asked afresh before each wait,
// and gives null while there is none to wait on. `notice` takes what set the event.
int RunMessages(const std::function<HANDLE()>& notices, const std::function<void()>& notice);

}  // namespace varno::win32

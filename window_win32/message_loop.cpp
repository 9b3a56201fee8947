// One wait for both: the thread's messages and the notices' event.
#include "message_loop.h"

namespace varno::win32 {

int RunMessages(const std::function<HANDLE()>& notices, const std::function<void()>& notice) {
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.message == WM_QUIT) {
                return static_cast<int>(message.wParam);
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        HANDLE event = notices();
        const DWORD count = event != nullptr ? 1 : 0;
        // MWMO_INPUTAVAILABLE: a message that came before the wait, and that a dispatch looked
        // at without taking, still wakes it.
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(count, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (count == 1 && woke == WAIT_OBJECT_0) {
            notice();
        } else if (woke == WAIT_FAILED) {
            // A handle gone under the wait: messages alone, until the next one comes.
            WaitMessage();
        }
    }
}

}  // namespace varno::win32

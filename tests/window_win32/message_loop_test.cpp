// The Windows program's message loop on a real message queue and a real event: a notice wakes
// it with no message to do so, as the watch's thread sets the event, and WM_QUIT ends it.
#include "message_loop.h"

#include <gtest/gtest.h>

#include <thread>

namespace varno::win32 {
namespace {

TEST(MessageLoopTest, WakesForANoticeWithNoMessageAndEndsAtTheQuit) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // Far beyond what a wake takes: a loop that waits on messages alone ends here, with -1.
    const UINT_PTR timer =
        SetTimer(nullptr, 0, 30000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(-1); });
    ASSERT_NE(timer, 0u);
    int notices = 0;
    bool watching = true;
    std::thread watch([event] { SetEvent(event); });
    const int status = RunMessages([&] { return watching ? event : nullptr; },
                                   [&] {
                                       ++notices;
                                       // As the watch's news is taken, and then it gives up.
                                       ResetEvent(event);
                                       watching = false;
                                       PostQuitMessage(7);
                                   });
    watch.join();
    KillTimer(nullptr, timer);
    CloseHandle(event);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace varno::win32

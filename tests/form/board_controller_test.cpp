// The controller both windows use, on real files, with the file calls made to wait as on a share
// that stopped answering: what answers at once, what waits, and what lands once.
#include "board_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file/message_board.h"
#include "file/message_file.h"
#include "numbered_lines.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

namespace varno::testing {
namespace {

using form::BoardController;
using form::WindowChanges;

struct StallState {
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    int waiting = 0;
    int calls = 0;
};

// While one stands, the call that every open of the file makes to learn what it opened waits,
// as it does on a share whose server stopped answering, until Answer.
class StalledShare {
public:
    StalledShare() {
        const std::lock_guard lock(state_.mutex);
        state_.stalled = true;
        state_.waiting = 0;
        state_.calls = 0;
#if defined(_WIN32)
        Windows().GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                                    LPVOID into, DWORD size) -> BOOL {
            Wait();
            return ::GetFileInformationByHandleEx(file, kind, into, size);
        };
#else
        Posix().fstat = [](int fd, struct stat* info) {
            Wait();
            return ::fstat(fd, info);
        };
#endif
    }
    StalledShare(const StalledShare&) = delete;
    StalledShare& operator=(const StalledShare&) = delete;
    ~StalledShare() {
        Answer();
    }

    void Answer() const {
        const std::lock_guard lock(state_.mutex);
        state_.stalled = false;
        state_.changed.notify_all();
    }
    // Until one call waits, so that a test knows its worker is stuck.
    void AwaitACall() const {
        std::unique_lock lock(state_.mutex);
        state_.changed.wait(lock, [] { return state_.waiting > 0; });
    }
    int Waiting() const {
        const std::lock_guard lock(state_.mutex);
        return state_.waiting;
    }
    // All calls made since it was put in.
    int Calls() const {
        const std::lock_guard lock(state_.mutex);
        return state_.calls;
    }

private:
    static void Wait() {
        std::unique_lock lock(state_.mutex);
        ++state_.waiting;
        ++state_.calls;
        state_.changed.notify_all();
        state_.changed.wait(lock, [] { return !state_.stalled; });
        --state_.waiting;
    }

    static inline StallState state_;
    const SystemCallsGuard guard_;
};

class BoardControllerTest : public TempDirTest {
protected:
    // A controller on this test's file, started up; its wakes are counted for Settle. The
    // wake holds `token` for as long as anything of the controller lives, on any thread.
    std::unique_ptr<BoardController> StartedController(std::shared_ptr<int> token = nullptr) {
        auto controller = std::make_unique<BoardController>(Dir(), [this, token] {
            const std::lock_guard lock(mutex_);
            ++wakes_;
            woken_.notify_all();
        });
        EXPECT_FALSE(controller->StartUp());
        return controller;
    }

    // Takes in the results of the next wake, as a window would.
    WindowChanges TakeNext(BoardController& controller, std::string_view box = "") {
        {
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [&] { return wakes_ > taken_; });
            taken_ = wakes_;
        }
        return controller.TakeResults(box);
    }
    // Takes in results until nothing is out; what they changed, merged. A poll that finds
    // nothing wakes no one, so the wait looks at the controller every few milliseconds too.
    WindowChanges Settle(BoardController& controller, std::string_view box = "") {
        WindowChanges all;
        while (!controller.Idle()) {
            {
                std::unique_lock lock(mutex_);
                if (!woken_.wait_for(lock, std::chrono::milliseconds(5),
                                     [&] { return wakes_ > taken_; })) {
                    continue;
                }
                taken_ = wakes_;
            }
            WindowChanges changes = controller.TakeResults(box);
            all.panel = all.panel || changes.panel;
            if (changes.box) {
                all.box = changes.box;
            }
            if (changes.report) {
                all.report = changes.report;
            }
        }
        return all;
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    int taken_ = 0;
};

// The case the window meets on a share that stops answering: a poll waits; meanwhile scroll
// clicks answer at once from the lines the window holds, ticks start no second read, and a
// post is kept, to land once when the share answers, with the box cleared and the panel at
// the bottom only then.
TEST_F(BoardControllerTest, WhileAPollWaitsScrollsAnswerTicksWaitAndAPostLandsOnceAfter) {
    Write(NumberedLines(1, 25));
    auto controller = StartedController();
    StalledShare share;
    controller->Tick();
    share.AwaitACall();

    EXPECT_TRUE(controller->ScrollUp().panel);
    controller->ScrollUp();
    EXPECT_EQ(controller->Top(), 13);
    EXPECT_EQ(controller->View(), NumberedLines(14, 24));
    for (int tick = 0; tick < 20; ++tick) {
        controller->Tick();
    }
    controller->Send("после паузы");
    controller->Send("после паузы");  // pressed again while it is out: nothing more
    EXPECT_TRUE(controller->PostOut());
    EXPECT_EQ(share.Waiting(), 1) << "one read out, and nothing after it began";
    EXPECT_EQ(Read(), NumberedLines(1, 25));

    share.Answer();
    const WindowChanges changes = Settle(*controller, "после паузы");
    EXPECT_EQ(Read(), NumberedLines(1, 25) + MessageBlock("после паузы"));
    EXPECT_EQ(changes.box, "");
    EXPECT_FALSE(changes.report);
    EXPECT_TRUE(changes.panel);
    EXPECT_EQ(controller->Top(), BottomTop(controller->Count()));
    EXPECT_EQ(controller->Count(), 31u);
    // The read that waited, the post's own and its read back: far fewer than one for each tick.
    EXPECT_LT(share.Calls(), 10);
}

// What the box holds once a post is in the file depends on what was typed while it was out:
// nothing of it is lost, and the posted text is not left to be posted twice.
TEST_F(BoardControllerTest, TextTypedWhileAPostIsOutIsKept) {
    const struct {
        const char* what;
        std::string boxAtTheOutcome;
        std::optional<std::string> box;
    } cases[] = {
        {"untouched", "привет", ""},
        {"typed on after it", "привет, и ещё", ", и ещё"},
        {"edited within it", "пр-ивет", std::nullopt},
        {"emptied", "", std::nullopt},
    };
    for (const auto& c : cases) {
        Write("x\r\n");
        auto controller = StartedController();
        controller->Send("привет");
        EXPECT_EQ(Settle(*controller, c.boxAtTheOutcome).box, c.box) << c.what;
    }
}

// A post whose outcome the share left unknown keeps the box and says so; a press meanwhile
// posts nothing; the ticks look again until the share answers, and the block found clears
// the box once.
TEST_F(BoardControllerTest, APostLeftUnknownIsLookedForAtTheTicksUntilTheShareAnswers) {
    Write("x\r\n");
    auto controller = StartedController();
    {
        const SystemCallsGuard calls;
        FailSyncs();
        FailCutBacks();
        FailReadsAfter(0);
        controller->Send("back soon");
        const WindowChanges told = TakeNext(*controller, "back soon");
        ASSERT_TRUE(told.report);
        EXPECT_TRUE(told.report->starts_with("Пока не удалось узнать")) << *told.report;
        EXPECT_FALSE(told.box);
        EXPECT_TRUE(controller->PostOut());
        controller->Send("back soon");
    }
    std::optional<std::string> box;
    for (int tick = 0; tick < 1000 && controller->PostOut(); ++tick) {
        controller->Tick();
        const WindowChanges changes = TakeNext(*controller, "back soon");
        EXPECT_FALSE(changes.report);
        box = changes.box ? changes.box : box;
    }
    EXPECT_EQ(box, "");
    EXPECT_FALSE(controller->PostOut());
    EXPECT_EQ(controller->View(), "x\r\n" + MessageBlock("back soon"));
    EXPECT_EQ(Read(), "x\r\n" + MessageBlock("back soon"));
}

// A look for the unknown post that waits on the share is not joined by another at each tick:
// when the share answers, one look and the poll behind it run, not one look for every tick
// that passed, each a round trip, with the polls waiting behind them all.
TEST_F(BoardControllerTest, LooksForAnUnknownPostDoNotPileUpWhileOneWaits) {
    Write("x\r\n");
    auto controller = StartedController();
    const SystemCallsGuard calls;
    FailSyncs();
    FailCutBacks();
    FailReadsAfter(0);  // and the file still does not say whether the block is in
    controller->Send("back soon");
    ASSERT_TRUE(TakeNext(*controller, "back soon").report);
    StalledShare share;
    controller->Tick();
    share.AwaitACall();
    for (int tick = 0; tick < 30; ++tick) {
        controller->Tick();
    }
    share.Answer();
    // The poll that the first tick queued behind the look, and then one more: whatever the
    // ticks queued has run once it is done.
    for (int poll = 0; poll < 2; ++poll) {
        while (controller->PollOut()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        controller->Tick();
    }
    while (controller->PollOut()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(share.Calls(), 10);
}

TEST_F(BoardControllerTest, AFailedPostKeepsTheBoxAndTellsWhy) {
    Write(NumberedLines(1, 25));
    auto controller = StartedController();
    controller->ScrollUp();
    const std::string panel = controller->View();
    std::filesystem::remove(PathOf(File()));
    std::filesystem::create_directory(PathOf(File()));

    controller->Send("не потеряй меня");
    const WindowChanges changes = Settle(*controller, "не потеряй меня");
    EXPECT_FALSE(changes.box);
    EXPECT_EQ(changes.report, "Не удалось записать сообщение в файл «" + File() +
                                  "»: на месте файла находится папка.");
    EXPECT_EQ(controller->View(), panel);
    EXPECT_EQ(controller->Top(), 14);
}

// The window's lines are a page around its place, brought again as it scrolls: whatever the
// clicks and the changes between them, it shows what one thread holding the whole list shows.
TEST_F(BoardControllerTest, ScrollingFarShowsWhatTheWholeListShows) {
    constexpr int kLines = 3000;
    Write(NumberedLines(1, kLines));
    auto controller = StartedController();
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const auto expectSame = [&](const char* when) {
        EXPECT_EQ(controller->Top(), board.Top()) << when;
        EXPECT_EQ(controller->View(), board.View()) << when;
    };
    for (int click = 0; click < 2 * LinePage::kReach + 50; ++click) {
        controller->ScrollUp();
        board.ScrollUp();
        Settle(*controller);
    }
    expectSame("up");

    // Far past the page while the share does not answer: the page runs out, the offset still
    // moves with every click, and the lines come once it answers.
    {
        StalledShare share;
        controller->Tick();
        share.AwaitACall();
        for (int click = 0; click < 2 * LinePage::kReach; ++click) {
            controller->ScrollDown();
            board.ScrollDown();
        }
        EXPECT_EQ(controller->Top(), board.Top());
        share.Answer();
        Settle(*controller);  // before the file calls are put back, which the worker uses
    }
    board.PollFile();
    Settle(*controller);
    expectSame("down while the share did not answer");

    ASSERT_FALSE(AppendMessage(File(), "снизу"));
    Write("0\r\n" + Read());
    controller->Tick();
    Settle(*controller);
    board.PollFile();
    expectSame("after a line put before the first one");
    for (int click = 0; click < 800; ++click) {
        controller->ScrollDown();
        board.ScrollDown();
    }
    Settle(*controller);
    expectSame("at the bottom");
}

// The window goes while a read waits on the share: nothing waits for it, and when the read
// returns it finds nothing of the window to wake. A post queued behind it is not made.
TEST_F(BoardControllerTest, AControllerGoneWhileAReadWaitsWaitsForNothing) {
    Write("x\r\n");
    std::mutex mutex;
    std::condition_variable released;
    bool gone = false;
    std::shared_ptr<int> token(new int, [&](const int* held) {
        delete held;
        const std::lock_guard lock(mutex);
        gone = true;
        released.notify_all();
    });
    auto controller = StartedController(std::move(token));
    StalledShare share;
    controller->Tick();
    share.AwaitACall();
    controller->Send("не дошло");
    controller.reset();

    share.Answer();
    // The job that was stuck ends now, beside the test, and lets go of the last of the
    // controller; nothing of it may show, and the file calls are put back only after it.
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return gone; });
    EXPECT_EQ(Read(), "x\r\n");
}

// A history too long to wait for: the window comes up with the end's last lines before they
// are counted, scroll clicks meanwhile move through the end, and once the count comes in the
// view stands where one thread that read the whole file first shows it after the same clicks.
TEST_F(BoardControllerTest, ALongHistoryShowsItsEndFirstAndTheCountTakesTheViewOver) {
    std::string history;
    for (std::size_t first = 1; history.size() <= BoardFile::kEndFirstFrom; first += 10000) {
        history += NumberedLines(first, first + 9999, "строка ");
    }
    Write(history);
    MessageBoard board(Dir());
    ASSERT_FALSE(board.StartUp());
    const std::string bottom = board.View();
    for (const int clicks : {0, 3, 300}) {
        auto controller = StartedController();
        EXPECT_EQ(controller->View(), bottom) << clicks;
        EXPECT_LT(controller->Count(), board.Lines().Count()) << "not counted yet";
        MessageBoard one(Dir());
        ASSERT_FALSE(one.StartUp());
        for (int click = 0; click < clicks; ++click) {
            controller->ScrollUp();
            one.ScrollUp();
        }
        Settle(*controller);
        EXPECT_EQ(controller->Count(), board.Lines().Count()) << clicks;
        EXPECT_EQ(controller->Top(), one.Top()) << clicks;
        EXPECT_EQ(controller->View(), one.View()) << clicks;
    }
}

}  // namespace
}  // namespace varno::testing

// How long a post waits for the lock, on a clock the test moves itself: it waits while other
// posts get their turns, gives up when the file stands still, and never waits past the cap; and
// which of the two it was, since the user is told them apart.
#include "file/lock_patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace varno {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The file's end as a post sees it when it has waited so long.
using EndAt = std::function<std::optional<std::uint64_t>(milliseconds waited)>;

struct Waited {
    microseconds total{};     // when the patience ran out
    microseconds first{};     // the first pause
    microseconds afterOne{};  // the first pause after a second of waiting
    bool stoodStill = false;
};

Waited WaitUntilItRunsOut(const EndAt& endAt) {
    const LockPatience::Clock::time_point start{std::chrono::hours(1)};
    LockPatience::Clock::time_point now = start;
    Waited waited;
    LockPatience patience(
        [&] { return now; },
        [&](microseconds pause) {
            if (waited.first == microseconds{}) {
                waited.first = pause;
            }
            if (now - start >= std::chrono::seconds(1) && waited.afterOne == microseconds{}) {
                waited.afterOne = pause;
            }
            now += pause;
        });
    while (patience.Wait(endAt(std::chrono::duration_cast<milliseconds>(now - start)))) {
        if (now - start > std::chrono::minutes(5)) {
            ADD_FAILURE() << "the patience never ran out";
            break;
        }
    }
    waited.total = std::chrono::duration_cast<microseconds>(now - start);
    waited.stoodStill = patience.StoodStill();
    return waited;
}

TEST(LockPatienceTest, WaitsWhileTheFileMovesAndGivesUpWhenItStands) {
    const struct {
        const char* what;
        EndAt endAt;
        milliseconds runsOutAt;  // within one pause
        bool stoodStill;         // the file stood still at the end, rather than the cap
    } cases[] = {
        {"the end never moves", [](milliseconds) { return 100; }, milliseconds(2000), true},
        {"the end cannot be told", [](milliseconds) { return std::nullopt; }, milliseconds(2000),
         true},
        {"one post lands after a second, then none",
         [](milliseconds waited) { return waited < milliseconds(1000) ? 100 : 200; },
         milliseconds(3000), true},
        // A queue of posts ahead that moves every 1.5 s: each move is progress, and only the
        // cap ends the wait.
        {"a post lands every 1.5 s", [](milliseconds waited) { return waited.count() / 1500; },
         milliseconds(10000), false},
        {"posts land all the time", [](milliseconds waited) { return waited.count(); },
         milliseconds(10000), false},
        // Moving until 9 s, then still: the cap comes before the file has stood for long.
        {"posts land until 9 s, then none",
         [](milliseconds waited) { return std::min<std::int64_t>(waited.count(), 9000); },
         milliseconds(10000), false},
    };
    for (const auto& c : cases) {
        const Waited waited = WaitUntilItRunsOut(c.endAt);
        EXPECT_GE(waited.total, c.runsOutAt) << c.what;
        EXPECT_LT(waited.total, c.runsOutAt + milliseconds(11)) << c.what;
        EXPECT_EQ(waited.stoodStill, c.stoodStill) << c.what;
    }
}

// The longer a post has waited, the more often it tries, so that when the lock is let go the
// post that has waited longest is the likeliest to take it.
TEST(LockPatienceTest, PausesShortenAsThePostWaits) {
    const Waited waited = WaitUntilItRunsOut([](milliseconds) { return 100; });
    EXPECT_GE(waited.first, microseconds(8000));
    EXPECT_LE(waited.first, microseconds(10000));
    EXPECT_GE(waited.afterOne, microseconds(1000));
    EXPECT_LE(waited.afterOne, microseconds(1250));
}

}  // namespace
}  // namespace varno

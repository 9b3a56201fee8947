// How long a post waits for another copy's lock, and how often it tries: the same on every
// system, since copies on Linux and on Windows share one folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace varno {

class LockPatience {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Sleep = std::function<void(std::chrono::microseconds)>;

    // The clock and the sleep are the real ones but in tests, which move time themselves.
    explicit LockPatience(Now now = Clock::now, Sleep sleep = SleepFor)
        : now_(std::move(now)), sleep_(std::move(sleep)), started_(now_()) {}

    // A post gives up when the file has not grown for this long while the lock stayed taken:
    // then one holder really keeps it, and the user is told the file is busy.
    static constexpr std::chrono::milliseconds kWithoutProgress{2000};
    // However often the lock changes hands meanwhile, the window waits no longer than this.
    static constexpr std::chrono::milliseconds kAtMost{10000};

    // Sleeps before the next try; false once the patience has run out. `end` is the file's
    // end as seen just now, where it could be known: while it moves, other posts are getting
    // their turns, and the wait goes on.
    bool Wait(std::optional<std::uint64_t> end) {
        const Clock::time_point now = now_();
        if (end != lastEnd_) {
            lastEnd_ = end;
            lastProgress_ = now;
        }
        if (now - lastProgress_ >= kWithoutProgress || now - started_ >= kAtMost) {
            stoodStill_ = now - lastProgress_ >= kWithoutProgress;
            return false;
        }
        sleep_(Pause(now - started_));
        return true;
    }

    // Whether the patience ran out because the file stood still while the lock stayed taken:
    // then one holder keeps it without posting, rather than other posts in turn.
    bool StoodStill() const { return stoodStill_; }

private:
    static void SleepFor(std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); }

    // The longer a post has waited, the more often it tries: from 8 ms for one that has just
    // found the lock taken down to 1 ms after a second, so that when the lock is let go the
    // post that has waited longest is the likeliest to take it. A little chance in each pause
    // keeps copies that began together from trying in step.
    std::chrono::microseconds Pause(Clock::duration waited) {
        using std::chrono::microseconds;
        const auto waitedUs = std::chrono::duration_cast<microseconds>(waited).count();
        const auto base = std::max<std::int64_t>(1000, 8000 - waitedUs * 7 / 1000);
        std::uniform_int_distribution<std::int64_t> jitter(0, base / 4);
        return microseconds(base + jitter(random_));
    }

    Now now_;
    Sleep sleep_;
    Clock::time_point started_;
    Clock::time_point lastProgress_ = started_;
    std::optional<std::uint64_t> lastEnd_;
    bool stoodStill_ = false;
    std::minstd_rand random_{Seed()};

    // From the clocks, not std::random_device, which asks the kernel's pool: on a machine just
    // started that waits until the pool is filled, 0.3 to 0.8 s at the first post of each boot
    // of the share rig's guests, before the post could even open the file. Copies that began
    // together still differ in the clocks' nanoseconds, which is all a pause's chance needs.
    static std::uint_fast32_t Seed() {
        const auto now =
            static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        return static_cast<std::uint_fast32_t>(now ^ (now >> 32));
    }
};

}  // namespace varno

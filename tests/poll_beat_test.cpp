// Which ticks read the file, with and without a push watch standing.
#include "poll_beat.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varno {
namespace {

using namespace std::chrono_literals;

// The cases place their ticks relative to this value, so they follow a change of the slow beat. It
// has to stay well above 1300 ms, or the ticks in the case with news at 1000 ms would no longer be
// in time order.
constexpr std::chrono::milliseconds kBeat = PollBeat::kSlowBeat;

// One step of a case: `standing` and `readNow` go into the beat as news, `reads` is the answer
// expected back.
struct Tick {
    std::chrono::milliseconds at;
    bool standing;
    bool readNow;
    bool reads;
    // Counts only where the beat says to read; on other ticks it is never passed on.
    bool tookInChange = false;  // where it reads
};

// The ticks run in order on one beat, so each answer may depend on those before it.
struct BeatCase {
    const char* name;
    std::vector<Tick> ticks;
};

// The first tick always reads: the start-up's read lies with the caller, not with the beat.
const BeatCase kCases[] = {
    {"without a watch every tick reads",
     {{0ms, false, false, true}, {100ms, false, false, true}, {200ms, false, true, true}}},
    {"a standing watch with no news reads at the slow beat alone",
     {{0ms, true, false, true},
      {100ms, true, false, false},
      {kBeat - 100ms, true, false, false},
      {kBeat, true, false, true},
      {kBeat + 100ms, true, false, false},
      {2 * kBeat, true, false, true}}},
    {"after news ticks read until one takes in the change, then once more",
     {{0ms, true, false, true},
      {1000ms, true, true, true},
      {1100ms, true, false, true, true},
      {1200ms, true, false, true},
      {1300ms, true, false, false},
      {kBeat + 1100ms, true, false, false},
      {kBeat + 1200ms, true, false, true}}},
    {"news whose change never shows is read for a second",
     {{0ms, true, true, true},
      {500ms, true, false, true},
      {1000ms, true, false, true},
      {1100ms, true, false, false}}},
    {"news again starts the reads again",
     {{0ms, true, true, true, true},
      {100ms, true, false, true},
      {200ms, true, false, false},
      {300ms, true, true, true},
      {1300ms, true, false, true},
      {1400ms, true, false, false}}},
    {"a watch that fails reads every tick until it stands again",
     {{0ms, true, false, true},
      {100ms, true, false, false},
      {200ms, false, true, true},
      {300ms, false, false, true, true},
      {5000ms, false, false, true},
      {5100ms, true, true, true},
      {6100ms, true, false, true},
      {6200ms, true, false, false}}},
};

TEST(PollBeatTest, ReadsWhereTheRulesSay) {
    // Made-up times, so nothing sleeps; the hour keeps the tick at 0 ms off the clock's epoch.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    for (const BeatCase& each : kCases) {
        PollBeat beat;
        for (const Tick& tick : each.ticks) {
            WatchNews news;
            news.standing = tick.standing;
            news.readNow = tick.readNow;
            const bool reads = beat.ReadDue(start + tick.at, news);
            EXPECT_EQ(reads, tick.reads)
                << each.name << ", the tick at " << tick.at.count() << " ms";
            if (reads) {
                // Reported after the answer, and only for a read that was due. A change taken in
                // at 1100 ms leaves one more read, at 1200 ms, and none at 1300 ms; the slow beat
                // then counts from 1200 ms.
                beat.Read(tick.tookInChange);
            }
        }
    }
}

}  // namespace
}  // namespace varno

// Which ticks read the file, with and without a push watch standing.
#include "poll_beat.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varno {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kBeat = PollBeat::kSlowBeat;

struct Tick {
    std::chrono::milliseconds at;
    bool standing;
    bool readNow;
    bool reads;
};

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
    {"news reads at once and at the next tick, and the beat counts from there",
     {{0ms, true, false, true},
      {1000ms, true, true, true},
      {1100ms, true, false, true},
      {1200ms, true, false, false},
      {kBeat + 1000ms, true, false, false},
      {kBeat + 1100ms, true, false, true}}},
    {"news on two ticks in a row keeps the second look going",
     {{0ms, true, true, true},
      {100ms, true, true, true},
      {200ms, true, false, true},
      {300ms, true, false, false}}},
    {"a watch that fails reads every tick until it stands again",
     {{0ms, true, false, true},
      {100ms, false, true, true},
      {200ms, false, false, true},
      {300ms, true, true, true},
      {400ms, true, false, true},
      {500ms, true, false, false}}},
};

TEST(PollBeatTest, ReadsWhereTheRulesSay) {
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    for (const BeatCase& each : kCases) {
        PollBeat beat;
        for (const Tick& tick : each.ticks) {
            WatchNews news;
            news.standing = tick.standing;
            news.readNow = tick.readNow;
            EXPECT_EQ(beat.ReadDue(start + tick.at, news), tick.reads)
                << each.name << ", the tick at " << tick.at.count() << " ms";
        }
    }
}

}  // namespace
}  // namespace varno

// Which ticks of the window's 100 ms timer read the message file. Without a push watch every
// tick does, as always. While one stands a tick reads only where the watch had news, at the
// tick after such news, and otherwise once a kSlowBeat, which bounds what a notice that the
// server lost, or that fell between two requests, can hide.
#pragma once

#include <chrono>
#include <optional>

#include "share_watch.h"

namespace varno {

class PollBeat {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A read of a file that has not changed costs an SMB server two or three requests and
    // about 1.2 KB (docs/performance.md); one each 5 s keeps an idle desktop at a tenth of
    // that a second.
    static constexpr std::chrono::seconds kSlowBeat{5};

    // Whether the tick at `now`, which has just taken `news` from the watch, reads the file.
    bool ReadDue(TimePoint now, const WatchNews& news) {
        const bool due = !news.standing || news.readNow || secondLook_ || !lastRead_ ||
                         now - *lastRead_ >= kSlowBeat;
        secondLook_ = news.readNow;
        if (due) {
            lastRead_ = now;
        }
        return due;
    }

private:
    std::optional<TimePoint> lastRead_;
    bool secondLook_ = false;
};

}  // namespace varno

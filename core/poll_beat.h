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

    // A read after a quiet spell costs an SMB server about seven requests, as the client looks
    // up the folder and the file by name afresh before it opens and closes the file: at one
    // read each 5 s the share rig counted 1.45 requests a second for an idle desktop, and
    // about 500 bytes on its link. Each 10 s keeps it under one request and 1 KB a second, and
    // a notice that was lost hides a change for 10 s at the most.
    static constexpr std::chrono::seconds kSlowBeat{10};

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

// Which ticks of the window's 100 ms timer read the message file. Without a push watch every
// tick does, as always. While one stands, ticks read after the watch's news until the change
// is in, and otherwise a tick reads once a kSlowBeat, which bounds what a notice that the
// server lost, or that fell between two requests, can hide.
#pragma once

#include <chrono>
#include <optional>

#include "system/share_watch.h"

namespace varno {

class PollBeat {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A notice can come before this machine's client may read what changed: a client that held
    // a lease on the file answers from its cache until the server's break of the lease reaches
    // it, up to half a second after the write in the share rig. So after news every tick reads
    // until one takes in a change, and the next one after that, for a change that landed while
    // the watch stood up again, which no notice tells; for kBrisk at the most. Reading on once
    // the change is in would cost the server most when it is busiest: every desktop reads at
    // the same notice.
    static constexpr std::chrono::seconds kBrisk{1};

    // A read after a quiet spell costs an SMB server about five requests, as the client looks
    // the file up by name afresh (an open, a query and a close) before it opens and closes it;
    // eight where it looked the folder up too, before the reader held it (file_io_posix.cpp):
    // at one such read each 5 s the share rig counted 1.45 requests a second for an idle
    // desktop and about 450 bytes on its link. Each 10 s keeps an idle desktop well under one
    // request and 1 KB a second (0.5 and 230 bytes), and a lost notice hides a change for 10 s
    // at the most.
    static constexpr std::chrono::seconds kSlowBeat{10};

    // Whether the tick at `now`, which has just taken `news` from the watch, reads the file.
    bool ReadDue(TimePoint now, const WatchNews& news) {
        if (news.readNow) {
            briskUntil_ = now + kBrisk;
        }
        const bool due = !news.standing || !lastRead_ || oneMore_ || now <= briskUntil_ ||
                         now - *lastRead_ >= kSlowBeat;
        if (due) {
            lastRead_ = now;
            oneMore_ = false;
        }
        return due;
    }

    // After a read that ReadDue asked for: whether it took in a change.
    void Read(bool tookInChange) {
        if (tookInChange && briskUntil_ != kNever) {
            briskUntil_ = kNever;
            oneMore_ = true;
        }
    }

private:
    std::optional<TimePoint> lastRead_;
    static constexpr TimePoint kNever = TimePoint::min();
    TimePoint briskUntil_ = kNever;  // ticks read until then after news
    bool oneMore_ = false;
};

}  // namespace varno

// The two windows of share_probe: the controller's loop of the Qt window, and the poll of before.
#include "probe_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace varno::probe {
namespace {

// Runs a message board as a desktop's window would, one step for each call of Next. PollingWindow
// sleeps until its tick is due and reads the file on the caller's thread. ControllerWindow waits
// in poll() for the worker's wake-up, a notice or the timer, and turns what came into a Tick or a
// Results step. Both hold the time of the coming tick in next_ and add up their ticks in counts_.
// StartUp goes before the first Next, and nothing moves in the window's state between calls of
// Next except through a post. kTries bounds the attempts at a start-up or a post.
constexpr int kTries = 200;

// Whether `view`, the panel's text with CR LF after each slot's line, holds the line `text`.
bool ViewHolds(std::string_view view, std::string_view text) {
    const std::string line = std::string(text) + "\r\n";
    for (std::size_t at = view.find(line); at != std::string_view::npos;
         at = view.find(line, at + 1)) {
        // Only a whole line counts: for "ping 1", the line "ping 10" fails for want of CR LF after
        // the 1, and "a ping 1" because a space, not a line end, stands before the match.
        if (at == 0 || view[at - 1] == '\n') {
            return true;
        }
    }
    return false;
}

// An empty result of `startUp` means success. With 200 tries and 100 ms after each failure, giving
// up takes at least 20 s, and only the last report is told.
template <typename StartUp>
bool TriedUntilStarted(StartUp startUp) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const auto report = startUp();
        if (!report) {
            return true;
        }
        if (attempt + 1 == kTries) {
            Say("start-up failed: " + *report);
        }
        std::this_thread::sleep_for(kPollEvery);
    }
    return false;
}

void TellReport(const std::string& report, int& reports) {
    ++reports;
    // Tells the 1st, 20th, 40th report and so on; the count is the caller's and can run on over
    // several posts.
    if (reports == 1 || reports % 20 == 0) {
        Say("report: " + report);
    }
}

}  // namespace

void Say(const std::string& line) {
    // Text and line end go out in one call, which stdio locks as a whole, so that lines from
    // several desktops' threads do not mix.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string TickCounts::Text() const {
    return "ticks " + std::to_string(ticks) + " reads " + std::to_string(reads) + " held " +
           std::to_string(held) + " skipped " + std::to_string(skipped) + " notices " +
           std::to_string(notices);
}

bool StartedUp(ProbeWindow& window) {
    return TriedUntilStarted([&] { return window.StartUp(); });
}

bool StartedUp(MessageBoard& board) {
    return TriedUntilStarted([&] { return board.StartUp(); });
}

bool PostUntilThrough(MessageBoard& board, const std::string& text, int& reports) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const PostOutcome outcome = board.PostMessageText(text);
        if (outcome.state == Appended::InFile) {
            return true;
        }
        // Only an outcome with a report is tried again, and at once, without a pause.
        if (!outcome.report) {
            return false;
        }
        TellReport(*outcome.report, reports);
    }
    return false;
}

std::optional<std::string> PollingWindow::StartUp() {
    next_ = Clock::now();
    return board_.StartUp();
}

Step PollingWindow::Next(Clock::time_point deadline) {
    Step step;
    // The tick stays due at next_, so a later call with a later deadline still runs it.
    if (next_ > deadline) {
        std::this_thread::sleep_until(deadline);
        step.timeUp = true;
        return step;
    }
    std::this_thread::sleep_until(next_);
    ++counts_.ticks;
    ++counts_.reads;
    step.ticked = step.read = true;
    step.panel = board_.PollFile();
    // A poll of 30 ms leaves the next tick at 100 ms after the last; one of 250 ms puts it at 250,
    // and the ticks at 100 and 200 are dropped.
    next_ = std::max(next_ + kPollEvery, Clock::now());
    return step;
}

bool PollingWindow::Shows(std::string_view text) const {
    // Looked for in the end the list holds: a post is looked for soon after it lands.
    const LineList& lines = board_.Lines();
    // Positions count from 1, and the walk back from the newest line ends at the first one the
    // list no longer holds.
    for (std::size_t position = lines.Count(); position > 0 && lines.Holds(position); --position) {
        if (lines.Line(position) == text) {
            return true;
        }
    }
    return false;
}

bool PollingWindow::PostUntilThrough(const std::string& text, int& reports,
                                     Clock::time_point /*deadline*/) {
    // Bounded by kTries alone; the deadline has no effect here.
    return probe::PostUntilThrough(board_, text, reports);
}

ControllerWindow::ControllerWindow(const std::string& folder)
    : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), board_(folder, [fd = wake_.Get()] {
          // Adds one to the eventfd's counter. Wake-ups that come before the window reads it add
          // up and are taken as one; being non-blocking, the write never holds up the thread that
          // makes it.
          const std::uint64_t one = 1;
          // A full counter wakes the window all the same.
          [[maybe_unused]] const ssize_t put = write(fd, &one, sizeof one);
      }) {}

std::optional<std::string> ControllerWindow::StartUp() {
    next_ = Clock::now();
    return board_.StartUp();
}

Step ControllerWindow::Next(Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= next_) {
            // A timer's ticks that the window was too busy for are not run late.
            next_ = std::max(next_ + kPollEvery, now);
            return Tick(false);
        }
        if (now >= deadline) {
            Step step;
            step.timeUp = true;
            return step;
        }
        // Rounded up, since 0.4 ms cut to 0 would make poll() return at once and the loop spin
        // until the time came.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(next_, deadline) - now);
        pollfd events[2] = {{wake_.Get(), POLLIN, 0}, {-1, POLLIN, 0}};
        // Asked afresh at each turn, as the Qt window asks after each tick.
        events[1].fd = static_cast<int>(board_.NoticesWaitable());
        // A timeout or an interrupting signal just goes round again, where the clock tells whether
        // a tick or the deadline has come.
        if (poll(events, events[1].fd >= 0 ? 2 : 1, static_cast<int>(wait.count())) <= 0) {
            continue;
        }
        if ((events[0].revents & POLLIN) != 0) {
            std::uint64_t woken = 0;
            // Sets the counter back to zero, without which poll() would return at once for ever
            // after. It comes before Results, so that a wake-up during Results makes the
            // descriptor readable again and is not lost.
            [[maybe_unused]] const ssize_t got = read(wake_.Get(), &woken, sizeof woken);
            return Results();
        }
        // Any event counts, as poll() also reports errors and hang-ups unasked, and passing over
        // them would spin the loop. next_ is left alone, so the timer keeps its beat.
        if (events[1].revents != 0) {
            return Tick(true);
        }
    }
}

bool ControllerWindow::NoticeWaiting() const {
    pollfd notice{static_cast<int>(board_.NoticesWaitable()), POLLIN, 0};
    return notice.fd >= 0 && poll(&notice, 1, 0) == 1;
}

Step ControllerWindow::Tick(bool noticed) {
    Step step;
    step.ticked = true;
    // A timer's tick that comes while a notice waits takes the notice in, as the Qt window's
    // timer would where it fired first.
    noticed = noticed || NoticeWaiting();
    step.noticed = noticed;
    // Asked before board_.Tick(), as is PollsBegun(): a count of 7 before and 8 after shows that
    // this tick began a read.
    step.held = board_.PollOut();
    const std::uint64_t begun = board_.PollsBegun();
    board_.Tick();
    step.read = board_.PollsBegun() != begun;
    ++counts_.ticks;
    counts_.notices += noticed ? 1 : 0;
    const auto now = Clock::now();
    if (noticed) {
        lastNotice_ = now;
    }
    // Each tick falls into one of read, held and skipped, so the three add up to the ticks;
    // notices are counted beside them.
    if (step.read) {
        ++counts_.reads;
        // Changed only by a tick that reads, so quiet ticks keep the last answer. lastNotice_ was
        // set just above, so a notice's own read counts as noticed.
        lastReadNoticed_ = lastNotice_ && now - *lastNotice_ <= PollBeat::kBrisk;
    } else if (step.held) {
        ++counts_.held;
    } else {
        ++counts_.skipped;
    }
    if (const auto& why = board_.NoWatchBecause(); why && !toldGaveUp_) {
        toldGaveUp_ = true;
        Say("gave up: " + *why);
    }
    const bool standing = board_.NoticesWaitable() >= 0;
    // Told only at a change, and after the counting, so that the figures include this tick.
    if (standing != standing_) {
        standing_ = standing;
        Say((standing ? "standing " : "not standing ") + counts_.Text());
    }
    return step;
}

Step ControllerWindow::Results() {
    Step step;
    form::WindowChanges changes = board_.TakeResults(box_);
    // A post's end shows here: PostUntilThrough looks at box_ to learn whether it went through.
    if (changes.box) {
        box_ = *changes.box;
    }
    if (changes.panel) {
        step.panel = true;
        // Down to the bottom, where what came last shows.
        for (std::int64_t top = -1; top != board_.Top();) {
            // Scrolls until Top() no longer moves: from 0, with the bottom at 2 and steps of one,
            // it scrolls three times, the last without effect.
            top = board_.Top();
            board_.ScrollDown();
        }
    }
    step.report = std::move(changes.report);
    return step;
}

bool ControllerWindow::Shows(std::string_view text) const {
    return ViewHolds(board_.View(), text);
}

bool ControllerWindow::PostUntilThrough(const std::string& text, int& reports,
                                        Clock::time_point deadline) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        box_ = text;
        board_.Send(box_);
        // The outcome reaches box_ only through Next, so the window must run until the post is no
        // longer out. False at the deadline leaves the post's fate open, as it is still out then.
        while (board_.PostOut()) {
            Step step = Next(deadline);
            if (step.timeUp) {
                return false;
            }
            if (step.report) {
                TellReport(*step.report, reports);
            }
        }
        // The box empties where the post is in the file; a failure leaves it, for the next press.
        if (box_.empty()) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<ProbeWindow> MakeWindow(const std::string& folder, bool push) {
    if (push) {
        return std::make_unique<ControllerWindow>(folder);
    }
    return std::make_unique<PollingWindow>(folder);
}

}  // namespace varno::probe

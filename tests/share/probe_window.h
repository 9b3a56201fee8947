// A desktop's window as share_probe runs it in a guest, with no toolkit: the window's own
// controller driven as the Qt window drives it, or the poll of every tick on one thread that
// the program made before it asked the server for notices, the baseline of the rig's figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board_controller.h"
#include "file/message_board.h"
#include "poll_beat.h"
#include "system/file_handle.h"

namespace varno::probe {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPollEvery = std::chrono::milliseconds(100);

// One line on the probe's output, at once: the rig reads it while the probe runs.
void Say(const std::string& line);

// What one step of a window brought.
struct Step {
    bool timeUp = false;                // the deadline came first
    bool ticked = false;                // the timer's tick ran, or one that a notice brought
    bool noticed = false;               // the tick was a notice's
    bool read = false;                  // the tick began a read of the file
    bool held = false;                  // the tick found the last read still out
    bool panel = false;                 // the panel's text changed
    std::optional<std::string> report;  // a post's failure, as the user is told it
};

// Every tick is one that began a read, one that found the last read still out (the window's
// timer of before skipped those), or one that asked the share nothing.
struct TickCounts {
    long ticks = 0;
    long reads = 0;
    long held = 0;
    long skipped = 0;
    long notices = 0;  // ticks a notice brought, of all the ticks

    // "ticks T reads R held H skipped S notices N", as the rig reads them.
    std::string Text() const;
    // The ticks at which the window could read: none was still out.
    long Free() const { return ticks - held; }
};

class ProbeWindow {
public:
    virtual ~ProbeWindow() = default;

    // Once: the report where it failed.
    virtual std::optional<std::string> StartUp() = 0;
    // Runs the window until its next step, or until `deadline`.
    virtual Step Next(Clock::time_point deadline) = 0;
    // Whether `text` is a whole line of what the window holds.
    virtual bool Shows(std::string_view text) const = 0;
    // Posts `text` as a user who clicks SEND again after each report, the window running
    // meanwhile; counts the reports. False where it never went through by `deadline`.
    virtual bool PostUntilThrough(const std::string& text, int& reports,
                                  Clock::time_point deadline) = 0;

    const TickCounts& Counts() const { return counts_; }

protected:
    TickCounts counts_;
};

// The window's timer ran on the thread of the file calls: each tick reads, and a tick that a
// slow read ran over is skipped.
class PollingWindow final : public ProbeWindow {
public:
    explicit PollingWindow(const std::string& folder) : board_(folder) {}

    std::optional<std::string> StartUp() override;
    Step Next(Clock::time_point deadline) override;
    bool Shows(std::string_view text) const override;
    bool PostUntilThrough(const std::string& text, int& reports,
                          Clock::time_point deadline) override;

private:
    MessageBoard board_;
    Clock::time_point next_ = Clock::now();
};

// The program's window: form::BoardController with its watch on the server's notices. As the Qt
// window, it ticks every 100 ms and at once when NoticesWaitable() turns readable, and takes
// the worker's results when the worker wakes it. The reader keeps the panel at the bottom after
// each change, so that a post shows in View(). Tells on the output when the watch stands, falls
// ("not standing") or gives up, with the counts so far.
class ControllerWindow final : public ProbeWindow {
public:
    explicit ControllerWindow(const std::string& folder);

    std::optional<std::string> StartUp() override;
    Step Next(Clock::time_point deadline) override;
    bool Shows(std::string_view text) const override;
    bool PostUntilThrough(const std::string& text, int& reports,
                          Clock::time_point deadline) override;

    bool Standing() const { return standing_; }
    bool GaveUp() const { return board_.NoWatchBecause().has_value(); }
    // Whether a notice brought the last read a tick began: the notice's own tick, or one of the
    // ticks that read after it until the change was in, for the client may still answer the
    // notice's read from its cache.
    bool LastReadNoticed() const { return lastReadNoticed_; }

private:
    Step Tick(bool noticed);
    Step Results();
    bool NoticeWaiting() const;

    FileHandle wake_;  // before the controller, so that it outlives the controller's wake
    form::BoardController board_;
    std::string box_;  // txtMessage
    Clock::time_point next_ = Clock::now();
    bool standing_ = false;
    bool toldGaveUp_ = false;
    bool lastReadNoticed_ = false;
    std::optional<Clock::time_point> lastNotice_;
};

std::unique_ptr<ProbeWindow> MakeWindow(const std::string& folder, bool push);

// A start-up tried again until the file is there: false, said, where it never went through.
bool StartedUp(ProbeWindow& window);
bool StartedUp(MessageBoard& board);

// Posts through the board on the caller's thread, like a user who clicks again after each
// report; counts the reports.
bool PostUntilThrough(MessageBoard& board, const std::string& text, int& reports);

}  // namespace varno::probe

// What both windows do with the message file, written once: the timer's tick, the press of SEND
// and the scroll clicks. The file work they start runs on a worker beside the window's thread,
// and its results come back to the window's thread, which alone changes the window's state: the
// lines it can show, the offset, the panel's text and the typed text. docs/threads.md shows
// every thread and process of the program, what each owns and how its results come back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file/incremental_reader.h"
#include "file/line_page.h"
#include "file/message_board.h"
#include "poll_beat.h"
#include "system/share_watch.h"
#include "worker.h"

namespace varno::form {

// What the window shows anew after one of the controller's calls.
struct WindowChanges {
    bool panel = false;                 // View() changed
    std::optional<std::string> box;     // what txtMessage holds from now on
    std::optional<std::string> report;  // for a message box, in Russian

    bool operator==(const WindowChanges&) const = default;
};

class BoardController {
public:
    // Called on the worker's thread when results wait; the window answers it by calling
    // TakeResults on its own thread (a queued call, a posted message), never from within.
    using Wake = std::function<void()>;

    BoardController(std::string programDirectory, Wake wake,
                    IncrementalReader::Clock clock = std::chrono::steady_clock::now);
    // Waits for no file call: see Worker.
    ~BoardController();
    BoardController(const BoardController&) = delete;
    BoardController& operator=(const BoardController&) = delete;

    // The window's Load, waited for before the window shows: a report when it failed.
    std::optional<std::string> StartUp();

    // Timer1: a poll, unless the last one is still out, and on an SMB share only where the
    // server's change notices call for one (PollBeat); and a look for a post whose outcome the
    // share left unknown, unless the last look is still out.
    void Tick();
    // Where the server's change notices come in while a watch stands, for the window's event
    // loop to tick at once when one comes: a descriptor (Linux) or an event handle (Windows);
    // -1 or null while none stands. Asked after each tick: whatever else the watch says, the
    // next tick takes.
    std::intptr_t NoticesWaitable() const {
        return watch_ && news_.standing ? watch_->Waitable() : kNoWatch;
    }
    // SEND with the box's text. While a post is out, or its outcome unknown, another press does
    // nothing: the box keeps its text until the outcome, which TakeResults gives.
    void Send(std::string txtMessage);
    WindowChanges ScrollUp();
    WindowChanges ScrollDown();
    // Takes in what the worker finished, given the box's text as it is now.
    WindowChanges TakeResults(std::string_view txtMessage);

    // No poll, post or page out, and no result waiting to be taken.
    bool Idle() const;
    bool PostOut() const { return postOut_; }
    // Whether the last poll a tick began is still out; a tick meanwhile begins none.
    bool PollOut() const;
    // The polls ticks began, from the start-up on: with a standing watch, the ticks that asked
    // the server anything.
    std::uint64_t PollsBegun() const { return pollsBegun_; }
    // Why no watch for the server's notices can be had for the folder, once the watch gave
    // up; the poll of every tick carries on.
    const std::optional<std::string>& NoWatchBecause() const { return noWatchBecause_; }
    std::int64_t Top() const { return panel_.Top(); }
    const std::string& View() const { return panel_.View(); }
    // The number of lines in the file as last read.
    std::size_t Count() const { return page_.Count(); }
    std::string MessageFilePath() const;

private:
    struct Shared;
    struct Result;
    // The jobs it gives the worker (board_controller.cpp).
    struct StartUpJob;
    struct PollJob;
    struct PostJob;
    struct PageJob;

    // Runs the post of `text` on the worker, or with none the look for the one whose outcome
    // was unknown.
    void RunPost(std::optional<std::string> text);
    // Brings the page of lines around the offset, where the one held runs short.
    void AskForPageWhereShort();
    // Notes whether the panel was drawn from all the lines it shows, after each drawing.
    void Drawn();

#if defined(_WIN32)
    static constexpr std::intptr_t kNoWatch = 0;
#else
    static constexpr std::intptr_t kNoWatch = -1;
#endif

    std::string programDirectory_;
    IncrementalReader::Clock clock_;
    std::shared_ptr<Shared> shared_;  // with the worker's jobs, which may outlive this
    // Made at StartUp on the window's thread, which lasts as long as the program.
    std::unique_ptr<ShareWatch> watch_;
    WatchNews news_;  // taken from the watch, not yet acted on
    std::optional<std::string> noWatchBecause_;
    std::uint64_t pollsBegun_ = 0;
    PollBeat beat_;
    LinePage page_;
    BoardPanel panel_;
    std::string posted_;        // the text of the post out
    bool postOut_ = false;      // from the press until the outcome is known
    bool postUnknown_ = false;  // the share left the outcome unknown
    bool lookOut_ = false;      // a post or a look for it on the worker
    bool pageOut_ = false;
    bool drawnShort_ = false;  // the panel shows rows the page did not hold
    // While the lines of a long file are counted after the start-up showed its end: the offset
    // of that end's bottom, from which the view's place is taken over once they are.
    std::optional<std::int64_t> endBottom_;
    Worker worker_;  // last, so that it goes first
};

}  // namespace varno::form

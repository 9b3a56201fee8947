// The window's side of the file work: the jobs it gives the worker, and what it does with what
// comes back.
#include "board_controller.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include "file/message_file.h"

namespace varno::form {

struct BoardController::Result {
    enum class Of { Poll, Post, Page, Counted };
    explicit Result(Of what) : of(what) {}

    Of of;
    std::optional<LinePage> page;  // none where the lines did not change
    bool showChanges = false;
    PostOutcome outcome;
};

struct BoardController::Shared {
    Shared(std::string programDirectory, IncrementalReader::Clock clock, Wake wakeWindow)
        : file(std::move(programDirectory), std::move(clock)), wake(std::move(wakeWindow)) {}

    // Hands `result` to the window's thread; wakes it only for the first waiting, since it takes
    // them all at once.
    void Deliver(Result result) {
        const std::lock_guard lock(mutex);
        results.push_back(std::move(result));
        if (results.size() == 1 && !windowGone) {
            wake();
        }
    }

    BoardFile file;  // on the worker's thread alone
    std::mutex mutex;
    std::vector<Result> results;
    Wake wake;
    bool windowGone = false;  // then nothing wakes it; the wake goes with the last job
    // Set by a tick, cleared by the poll's end on the worker: a poll that found nothing new
    // wakes no one, which at ten polls a second is most of an idle window's cost.
    std::atomic<bool> pollOut = false;
};

// The worker's jobs, each with what it needs, copied: the window's thread goes on meanwhile.

// Reads the file for the window's Load, and hands back the bottom page or why it failed. A file
// too long to wait for hands back the page of its end at once, and is counted after it, as a
// poll that ticks wait for.
struct BoardController::StartUpJob {
    struct Bottom {
        LinePage page;
        bool ofTheEnd = false;  // a page of the end, while the lines are still counted
    };

    std::shared_ptr<Shared> shared;
    std::promise<std::optional<std::string>>* started;
    std::promise<Bottom>* bottom;

    void operator()() const {
        if (std::optional<LinePage> end = shared->file.PageOfTheEnd()) {
            // The promises are the window's, and gone once kept.
            shared->pollOut = true;
            bottom->set_value({std::move(*end), true});
            started->set_value(std::nullopt);
            Result result(Result::Of::Counted);
            result.outcome.report = shared->file.StartUp();
            if (!result.outcome.report) {
                result.page = shared->file.PageAt(BottomTop(shared->file.Lines().Count()));
            }
            shared->Deliver(std::move(result));
            shared->pollOut = false;
            return;
        }
        auto failure = shared->file.StartUp();
        bottom->set_value({shared->file.PageAt(BottomTop(shared->file.Lines().Count()))});
        started->set_value(std::move(failure));
    }
};

// A tick's read of what changed; the page around `top` where the lines did.
struct BoardController::PollJob {
    std::shared_ptr<Shared> shared;
    std::int64_t top;

    void operator()() const {
        const PollOutcome polled = shared->file.Poll();
        if (polled.linesChanged) {
            Result result(Result::Of::Poll);
            result.page = shared->file.PageAt(top);
            result.showChanges = polled.showChanges;
            shared->Deliver(std::move(result));
        }
        shared->pollOut = false;
    }
};

// SEND's post of `text`, or, with none, the look for the post whose outcome the share left
// unknown: the outcome, with the bottom page where the block was read back.
struct BoardController::PostJob {
    std::shared_ptr<Shared> shared;
    std::optional<std::string> text;
    std::int64_t top;

    void operator()() const {
        Result result(Result::Of::Post);
        result.outcome = text ? shared->file.Post(*text) : shared->file.CheckPendingPost();
        result.page = shared->file.PageAt(
            result.outcome.readBack ? BottomTop(shared->file.Lines().Count()) : top);
        shared->Deliver(std::move(result));
    }
};

// The page around `top`, where the one the window holds runs short.
struct BoardController::PageJob {
    std::shared_ptr<Shared> shared;
    std::int64_t top;

    void operator()() const {
        Result result(Result::Of::Page);
        result.page = shared->file.PageAt(top);
        shared->Deliver(std::move(result));
    }
};

namespace {

WindowChanges PanelChanged() {
    WindowChanges changes;
    changes.panel = true;
    return changes;
}

// What the box holds once the post of `posted` is in the file, the box holding `now`: empty if
// it still holds the post alone; what was typed after it, if it begins with the post; otherwise
// what the user made of it, left as it is.
std::optional<std::string> BoxAfterPost(std::string_view posted, std::string_view now) {
    if (!now.starts_with(posted)) {
        return std::nullopt;
    }
    return std::string(now.substr(posted.size()));
}

}  // namespace

BoardController::BoardController(std::string programDirectory, Wake wake,
                                 IncrementalReader::Clock clock)
    : programDirectory_(programDirectory),
      clock_(clock),
      shared_(std::make_shared<Shared>(std::move(programDirectory), std::move(clock),
                                       std::move(wake))) {}

BoardController::~BoardController() {
    const std::lock_guard lock(shared_->mutex);
    shared_->windowGone = true;
}

std::string BoardController::MessageFilePath() const {
    return MessagePath(programDirectory_);
}

std::optional<std::string> BoardController::StartUp() {
    // Before the history is read: on Linux the watch's helper is a fork of this process, and
    // one forked after would hold a copy of the history for as long as it lives.
    watch_ = std::make_unique<ShareWatch>(programDirectory_);
    std::promise<std::optional<std::string>> started;
    std::future<std::optional<std::string>> report = started.get_future();
    std::promise<StartUpJob::Bottom> bottom;
    std::future<StartUpJob::Bottom> shown = bottom.get_future();
    worker_.Run(StartUpJob{shared_, &started, &bottom});
    StartUpJob::Bottom start = shown.get();
    page_ = std::move(start.page);
    if (auto failure = report.get()) {
        return failure;
    }
    panel_.ShowBottom(page_);
    if (start.ofTheEnd) {
        endBottom_ = panel_.Top();
    }
    Drawn();
    return std::nullopt;
}

void BoardController::Tick() {
    if (postUnknown_ && !lookOut_) {
        RunPost(std::nullopt);
    }
    // Taken at every tick, a poll out or not, so that the window's notifier quiets; what it
    // asks for waits in news_ until a poll may start.
    if (watch_) {
        const WatchNews news = watch_->Take();
        news_.readNow = news_.readNow || news.readNow;
        news_.standing = news.standing;
        if (news.gaveUp && !news.noShare) {
            // Said once, where an admin finds what a desktop program reports.
            std::fprintf(stderr, "varno: %s. Программа проверяет файл сама, раз в 0,1 с.\n",
                         news.gaveUp->c_str());
            std::fflush(stderr);
        }
        if (news.gaveUp) {
            noWatchBecause_ = news.gaveUp;
        }
    }
    // A poll out on a share that does not answer is not joined by another: when the share
    // answers, one read takes in all that changed meanwhile.
    if (shared_->pollOut) {
        return;
    }
    if (watch_ && !beat_.ReadDue(clock_(), news_)) {
        return;
    }
    news_.readNow = false;
    ++pollsBegun_;
    // Set here alone, on the window's thread; the worker clears it.
    shared_->pollOut = true;
    worker_.Run(PollJob{shared_, panel_.Top()});
}

void BoardController::Send(std::string txtMessage) {
    if (postOut_) {
        return;
    }
    postOut_ = true;
    posted_ = txtMessage;
    RunPost(std::move(txtMessage));
}

void BoardController::RunPost(std::optional<std::string> text) {
    lookOut_ = true;
    worker_.Run(PostJob{shared_, std::move(text), panel_.Top()});
}

WindowChanges BoardController::ScrollUp() {
    panel_.ScrollUp(page_);
    Drawn();
    AskForPageWhereShort();
    return PanelChanged();
}

WindowChanges BoardController::ScrollDown() {
    panel_.ScrollDown(page_);
    Drawn();
    AskForPageWhereShort();
    return PanelChanged();
}

WindowChanges BoardController::TakeResults(std::string_view txtMessage) {
    std::vector<Result> results;
    {
        const std::lock_guard lock(shared_->mutex);
        results.swap(shared_->results);
    }
    WindowChanges changes;
    for (Result& result : results) {
        if (result.page) {
            page_ = std::move(*result.page);
            if (endBottom_) {
                // The first page of the counted lines: the view goes where it stood in the end.
                panel_.ShowAboveBottom(page_, *endBottom_ - panel_.Top());
                endBottom_.reset();
                changes.panel = true;
                Drawn();
            }
        }
        switch (result.of) {
            case Result::Of::Counted:
                // Where the count failed, the report is the start-up's; the polls read on, and
                // the first that goes through brings the counted lines.
                changes.report = std::move(result.outcome.report);
                break;
            case Result::Of::Poll:
                // Handed over only where the lines changed.
                beat_.Read(true);
                if (result.showChanges && panel_.ShowChanges(page_)) {
                    changes.panel = true;
                }
                Drawn();
                break;
            case Result::Of::Post:
                lookOut_ = false;
                postUnknown_ = result.outcome.state == Appended::Unknown;
                postOut_ = postUnknown_;
                if (result.outcome.state == Appended::InFile) {
                    changes.box = BoxAfterPost(posted_, txtMessage);
                }
                if (result.outcome.readBack) {
                    panel_.ShowBottom(page_);
                    changes.panel = true;
                    Drawn();
                }
                changes.report = std::move(result.outcome.report);
                break;
            case Result::Of::Page:
                pageOut_ = false;
                // Rows drawn while the page ran short fill in now; nothing else is drawn
                // anew, so the panel changes only as the one-thread board's would.
                if (drawnShort_ && panel_.ShowChanges(page_)) {
                    changes.panel = true;
                }
                Drawn();
                break;
        }
    }
    AskForPageWhereShort();
    return changes;
}

bool BoardController::PollOut() const {
    return shared_->pollOut;
}

bool BoardController::Idle() const {
    const std::lock_guard lock(shared_->mutex);
    return !shared_->pollOut && !postOut_ && !pageOut_ && shared_->results.empty();
}

void BoardController::Drawn() {
    drawnShort_ = !page_.Holds(panel_.Top());
}

void BoardController::AskForPageWhereShort() {
    // While the end's lines are not counted, no page of the file can be told where they are.
    if (pageOut_ || endBottom_ || page_.HoldsWellAround(panel_.Top())) {
        return;
    }
    pageOut_ = true;
    worker_.Run(PageJob{shared_, panel_.Top()});
}

}  // namespace varno::form

// The program's own cycles on a real share, one case at a time, for scripts/share-test: built
// statically from the core and the window's controller, so that it runs in a bare guest as it
// runs on the server.
//
//   share_probe posts DIR COUNT TAG [MS]  post "TAG 1" .. "TAG COUNT", each until it goes
//                                         through, MS apart, with a poll every 100 ms
//   share_probe post DIR TEXT             post once; exit 2 with the report if it failed
//   share_probe send DIR TEXT GO          start up, print "ready", and once the file GO is
//                                         there post once, as from a window open for a while
//   share_probe hold DIR SECONDS [NAME]   take the post's lock, print "held", keep it; with
//                                         NAME, rename the file to NAME in DIR and make a new
//                                         one before letting go
//   share_probe idle DIR SECONDS          start up, poll past the start-up's second look,
//                                         print the bytes they read and "polling", poll
//                                         every 100 ms; print how many polls changed the
//                                         panel, the bytes read
//   share_probe faults DIR TAG SECONDS MS [HOLD]  for SECONDS, poll every 100 ms and post
//                                         "TAG N" every MS as a window does (a post whose
//                                         outcome is unknown is asked about at each tick, and
//                                         no other is made meanwhile); print each post's
//                                         outcome and the longest calls. With HOLD, the first
//                                         post waits HOLD ms between the lock and its write,
//                                         having printed "holding": once it learned the end
//                                         under the lock (WHERE "end", the default), or in the
//                                         write call itself, as a write on its way when the
//                                         server went ("write"). With PAD, each text ends in
//                                         a word of PAD letters
//   (the whole form: faults DIR TAG SECONDS MS [HOLD [WHERE [PAD]]])
//   share_probe ping DIR ROUNDS SECONDS ANSWER   post "ping K", poll until the answer shows
//   share_probe answer DIR ROUNDS SECONDS ANSWER poll until "ping K" shows, then answer it
//   share_probe --push listen DIR SECONDS TEXT
//                                         print "listening" once two ticks in a row asked the
//                                         share nothing, then run until TEXT shows: "shown
//                                         ... by notice" where a notice brought the read that
//                                         showed it (at the notice's tick, or at one of the
//                                         ticks that read on after it). Where the watch falls
//                                         meanwhile, "not
//                                         standing", "standing" once it stands again, and
//                                         "listening again" at the first quiet after that
//   share_probe desktops ROOT COUNT CASE SECONDS TEXT
//                                         COUNT desktops, desktop K in ROOT/dK/CASE (each its
//                                         own mount), each on a thread of its own as each
//                                         window's poll is: all start up at once ("started"),
//                                         poll past the start-up's second look ("polling"),
//                                         then tick until TEXT shows on all or SECONDS pass;
//                                         one line per desktop, then "done"
//   share_probe clock                     this machine's CLOCK_REALTIME in ns, for the host
//                                         to set it against its own
//
// With --push before the command, each desktop is the program's window: its controller, with
// the watch on the server's notices, ticked every 100 ms and at once at a notice, its panel
// kept at the bottom (probe_window.h); the watch's state is printed as it changes
// ("standing", "not standing", "gave up: ..."), with the counts of the ticks so far (ticks,
// reads, held, skipped, notices). Without it, each tick reads, as before the watch. With
// --push, ANSWER is "post" alone: an edit lies above the panel's bottom.
//
// With --trace, `desktops` and `send` print every file call of the core after each desktop's
// line, or after the post, timed: "call K KIND START_NS END_NS VALUE" (call_trace.h); for a
// desktop the calls of the last seconds before the post showed, or before the end.
//
// ANSWER is how the other side answers: "post" ("pong K"), "rewrite" (the line "edit N" at
// the end of the history rewritten in place, same size, as "edit K") or "grow" (that rewrite
// and a line "grown K" added, both through plain file calls). The times printed are this
// process's own clock, so that two machines' clocks never meet in one figure.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "call_trace.h"
#include "file/failure.h"
#include "file/incremental_reader.h"
#include "file/lock_region.h"
#include "file/message_board.h"
#include "file/message_file.h"
#include "poll_beat.h"
#include "probe_window.h"
#include "system/file_io.h"
#include "system/posix_calls.h"

namespace {

using varno::probe::Clock;
using varno::probe::ControllerWindow;
using varno::probe::kPollEvery;
using varno::probe::MakeWindow;
using varno::probe::PostUntilThrough;
using varno::probe::ProbeWindow;
using varno::probe::Say;
using varno::probe::StartedUp;
using varno::probe::Step;
using varno::probe::TickCounts;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Usage() {
    Say("usage: share_probe [--push] [--trace] posts|post|send|hold|faults|idle|ping|answer|"
        "listen|desktops DIR ... | clock");
    return 64;
}

Clock::time_point After(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool gPush = false;
bool gTrace = false;

// Past the second look that a start-up takes at a file changed a moment before, so that what
// is counted is the poll of a copy that has been running for a while. With push that look
// waits for the first read after it is due, at the slow beat at the latest.
std::chrono::milliseconds SettleTime(bool push) {
    return varno::IncrementalReader::kFileClockTick + std::chrono::milliseconds(500) +
           (push ? std::chrono::milliseconds(varno::PollBeat::kSlowBeat)
                 : std::chrono::milliseconds(0));
}

// Runs the window until `until`.
void RunUntil(ProbeWindow& window, Clock::time_point until) {
    while (!window.Next(until).timeUp) {
    }
}

// Runs the window until every text shows; false at the deadline.
bool RunUntilShown(ProbeWindow& window, std::string_view first, std::string_view second,
                   Clock::time_point deadline) {
    const auto shown = [&] {
        return window.Shows(first) && (second.empty() || window.Shows(second));
    };
    while (!shown()) {
        if (window.Next(deadline).timeUp) {
            return false;
        }
    }
    return true;
}

int Posts(varno::MessageBoard& board, int count, const std::string& tag, int pause) {
    if (!StartedUp(board)) {
        return 1;
    }
    int reports = 0;
    int polls = 0;
    const auto start = Clock::now();
    auto lastPoll = start;
    for (int n = 1; n <= count; ++n) {
        if (!PostUntilThrough(board, tag + " " + std::to_string(n), reports)) {
            Say("post " + std::to_string(n) + " never went through");
            return 5;
        }
        if (Clock::now() - lastPoll >= kPollEvery) {
            board.PollFile();
            lastPoll = Clock::now();
            ++polls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    Say("posted " + std::to_string(count) + " reports " + std::to_string(reports) + " polls " +
        std::to_string(polls) + " ms " + std::to_string(MillisecondsSince(start)));
    return 0;
}

long long RealtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int PostOnce(varno::MessageBoard& board, const std::string& text) {
    const auto start = Clock::now();
    const long long pressed = RealtimeNs();
    const varno::PostOutcome outcome = board.PostMessageText(text);
    const std::string took =
        "ms " + std::to_string(MillisecondsSince(start)) + " at_ns " + std::to_string(pressed);
    if (outcome.state != varno::Appended::InFile) {
        Say("failed " + took + " report: " + outcome.report.value_or(""));
        return 2;
    }
    Say("posted " + took);
    if (gTrace) {
        varno::trace::Print(0, pressed);
    }
    return 0;
}

int Send(varno::MessageBoard& board, const std::string& text, const char* go) {
    if (!StartedUp(board)) {
        return 1;
    }
    Say("ready");
    const auto deadline = After(600);
    while (access(go, F_OK) != 0) {
        if (Clock::now() > deadline) {
            Say("never told to post");
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return PostOnce(board, text);
}

// The lock as a post takes it: the same open and the same byte, through the core's own file.
int Hold(const std::string& directory, double seconds, const char* archive) {
    const std::string path = varno::MessagePath(directory);
    varno::AppendableFile file(path);
    if (const auto failed = file.Open()) {
        Say("open failed: " + varno::Report(*failed, path));
        return 1;
    }
    const auto start = Clock::now();
    while (const auto refused = file.TryLock()) {
        if (MillisecondsSince(start) > 30'000) {
            Say("lock never taken, error " + std::to_string(refused->code));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Say("held after ms " + std::to_string(MillisecondsSince(start)));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (archive != nullptr) {
        const std::string archived = directory + "/" + archive;
        if (std::rename(path.c_str(), archived.c_str()) != 0) {
            Say("rename failed: " + std::string(std::strerror(errno)));
            return 1;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        constexpr std::string_view kFirstLine = "rotated\r\n";
        if (fd < 0 || write(fd, kFirstLine.data(), kFirstLine.size()) < 0 || fsync(fd) != 0 ||
            close(fd) != 0) {
            Say("new file failed: " + std::string(std::strerror(errno)));
            return 1;
        }
        Say("rotated");
    }
    file.Unlock();
    Say("released");
    return 0;
}

double heldWriteMs = 0;  // how long the first post waits, once (Faults' HOLD)

// The wait itself, once.
void HoldOnce() {
    if (heldWriteMs > 0) {
        Say("holding");
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(heldWriteMs));
        heldWriteMs = 0;
    }
}

// The write on its way when the server goes: held in the write call, after every step
// before it.
ssize_t WriteAfterTheHold(int fd, const void* bytes, size_t count) {
    HoldOnce();
    return ::write(fd, bytes, count);
}

// How long the post's lock was held, the longest of all: from the lock call that took it to
// the one that let it go, through the seam's lock call.
Clock::time_point lockTakenAt{};

// The end learned under the lock, and the post held before anything else is sent.
off_t EndThenTheHold(int fd, off_t offset, int whence) {
    const off_t answer = ::lseek(fd, offset, whence);
    if (whence == SEEK_END && lockTakenAt != Clock::time_point{}) {
        HoldOnce();
    }
    return answer;
}
double longestLockMs = 0;

int TimedLock(int fd, int command, struct flock* region) {
    const int result = ::fcntl(fd, command, region);
    const bool setting = command == F_OFD_SETLK || command == F_SETLK;
    if (result == 0 && setting && region->l_start == varno::kLockOffset) {
        if (region->l_type == F_WRLCK) {
            lockTakenAt = Clock::now();
        } else if (region->l_type == F_UNLCK && lockTakenAt != Clock::time_point{}) {
            longestLockMs = std::max(longestLockMs, MillisecondsSince(lockTakenAt));
            lockTakenAt = {};
        }
    }
    return result;
}

const char* OutcomeName(varno::Appended state) {
    switch (state) {
        case varno::Appended::InFile:
            return "posted";
        case varno::Appended::NotInFile:
            return "failed";
        case varno::Appended::Unknown:
            break;
    }
    return "unknown";
}

// Each line names one post and what the user was told of it, so that the rig can hold every
// outcome against the file: "post N posted|failed|unknown ms T", and for an unknown one
// later "post N later posted|failed ms T", or "post N never known" at the end.
int Faults(varno::MessageBoard& board, const std::string& tag, double seconds, double every,
           double hold, bool holdInWrite, std::size_t pad) {
    if (!StartedUp(board)) {
        return 1;
    }
    if (hold > 0) {
        heldWriteMs = hold;
        if (holdInWrite) {
            varno::Posix().write = WriteAfterTheHold;
        } else {
            varno::Posix().lseek = EndThenTheHold;
        }
    }
    const std::string padding = pad > 0 ? " " + std::string(pad, 'z') : "";
    varno::Posix().lock = TimedLock;
    double longestPoll = 0;
    double longestPost = 0;
    double longestCheck = 0;
    int number = 0;
    int posted = 0;
    int failed = 0;
    const auto deadline = After(seconds);
    auto nextPost = Clock::now();
    // On the window's timer, which skips the ticks that a slow call outlasted.
    for (auto tick = Clock::now(); tick < deadline;
         tick = std::max(tick + kPollEvery, Clock::now())) {
        std::this_thread::sleep_until(tick);
        if (board.PostPending()) {
            const auto start = Clock::now();
            const varno::PostOutcome found = board.CheckPendingPost();
            const double took = MillisecondsSince(start);
            longestCheck = std::max(longestCheck, took);
            if (found.state != varno::Appended::Unknown) {
                Say("post " + std::to_string(number) + " later " + OutcomeName(found.state) +
                    " ms " + std::to_string(took));
                (found.state == varno::Appended::InFile ? posted : failed) += 1;
            }
        } else if (Clock::now() >= nextPost) {
            ++number;
            const auto start = Clock::now();
            const varno::PostOutcome outcome =
                board.PostMessageText(tag + " " + std::to_string(number) + padding);
            const double took = MillisecondsSince(start);
            longestPost = std::max(longestPost, took);
            Say("post " + std::to_string(number) + " " + OutcomeName(outcome.state) + " ms " +
                std::to_string(took) + (outcome.report ? " report: " + *outcome.report : ""));
            if (outcome.state != varno::Appended::Unknown) {
                (outcome.state == varno::Appended::InFile ? posted : failed) += 1;
            }
            nextPost = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double, std::milli>(every));
        }
        const auto start = Clock::now();
        board.PollFile();
        longestPoll = std::max(longestPoll, MillisecondsSince(start));
    }
    if (board.PostPending()) {
        Say("post " + std::to_string(number) + " never known");
    }
    Say("posts " + std::to_string(number) + " posted " + std::to_string(posted) + " failed " +
        std::to_string(failed) + " longest poll_ms " + std::to_string(longestPoll) + " post_ms " +
        std::to_string(longestPost) + " check_ms " + std::to_string(longestCheck) + " lock_ms " +
        std::to_string(longestLockMs));
    return 0;
}

// What this process has read through read() so far, to tell the poll's own reads from a
// client's traffic around them; -1 without /proc.
long long BytesRead() {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    long long bytes = -1;
    if (io != nullptr) {
        if (std::fscanf(io, "rchar: %lld", &bytes) != 1) {
            bytes = -1;
        }
        std::fclose(io);
    }
    return bytes;
}

// Quiet spells before and after the polls, so that a counter read while the line "polling"
// stands counts the polls alone: not the start-up's whole read, and not a server's late tally.
int Idle(ProbeWindow& window, double seconds) {
    const long long beforeStartUp = BytesRead();
    if (!StartedUp(window)) {
        return 1;
    }
    RunUntil(window, Clock::now() + SettleTime(gPush));
    Say("start-up read " + std::to_string(BytesRead() - beforeStartUp));
    Say("polling");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto deadline = After(seconds);
    int polls = 0;
    int changed = 0;
    const long long readBefore = BytesRead();
    for (Step step; !(step = window.Next(deadline)).timeUp;) {
        polls += step.ticked ? 1 : 0;
        changed += step.panel ? 1 : 0;
    }
    const long long read = BytesRead() - readBefore;
    Say("polls " + std::to_string(polls) + " changed " + std::to_string(changed) + " read " +
        std::to_string(read) + " " + window.Counts().Text());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return 0;
}

std::string EditLine(int round) {
    char line[16];
    std::snprintf(line, sizeof line, "edit %06d", round % 1'000'000);
    return line;
}

// Plain file calls, as an editor or a script on another machine would make them: no lock.
bool Edit(const std::string& path, int round, bool grow) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string bytes;
    char piece[65536];
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) {
        bytes.append(piece, static_cast<std::size_t>(got));
    }
    const std::size_t at = bytes.rfind("\r\nedit ");
    const std::string edited = EditLine(round);
    bool done = at != std::string::npos &&
                pwrite(fd, edited.data(), edited.size(), static_cast<off_t>(at + 2)) ==
                    static_cast<ssize_t>(edited.size());
    if (done && grow) {
        const std::string added = "grown " + std::to_string(round) + "\r\n";
        done = pwrite(fd, added.data(), added.size(), static_cast<off_t>(bytes.size())) ==
               static_cast<ssize_t>(added.size());
    }
    return fsync(fd) == 0 && close(fd) == 0 && done;
}

enum class Answer { Post, Rewrite, Grow };

bool ParseAnswer(std::string_view name, Answer& answer) {
    if (name == "post") {
        answer = Answer::Post;
    } else if (name == "rewrite") {
        answer = Answer::Rewrite;
    } else if (name == "grow") {
        answer = Answer::Grow;
    } else {
        return false;
    }
    return true;
}

// Each round's time from just before the ping to the poll that showed the answer, and the
// ping's own post; the other side says how long its answer took.
int Ping(ProbeWindow& window, int rounds, double seconds, Answer answer) {
    if (!StartedUp(window)) {
        return 1;
    }
    for (int round = 1; round <= rounds; ++round) {
        const std::string number = std::to_string(round);
        const std::string awaited = answer == Answer::Post ? "pong " + number : EditLine(round);
        const std::string alsoAwaited = answer == Answer::Grow ? "grown " + number : "";
        const auto start = Clock::now();
        int reports = 0;
        if (!window.PostUntilThrough("ping " + number, reports, After(seconds))) {
            Say("round " + number + " ping never went through");
            return 5;
        }
        const double posted = MillisecondsSince(start);
        if (!RunUntilShown(window, awaited, alsoAwaited, After(seconds))) {
            Say("round " + number + " unseen after ms " + std::to_string(MillisecondsSince(start)));
            return 3;
        }
        Say("round " + number + " rtt_ms " + std::to_string(MillisecondsSince(start)) +
            " post_ms " + std::to_string(posted));
    }
    return 0;
}

int AnswerPings(ProbeWindow& window, const std::string& directory, int rounds, double seconds,
                Answer answer) {
    if (!StartedUp(window)) {
        return 1;
    }
    for (int round = 1; round <= rounds; ++round) {
        const std::string number = std::to_string(round);
        if (!RunUntilShown(window, "ping " + number, "", After(seconds))) {
            Say("round " + number + " ping unseen");
            return 3;
        }
        const auto start = Clock::now();
        int reports = 0;
        const bool answered =
            answer == Answer::Post
                ? window.PostUntilThrough("pong " + number, reports, After(seconds))
                : Edit(varno::MessagePath(directory), round, answer == Answer::Grow);
        if (!answered) {
            Say("round " + number + " answer failed");
            return 5;
        }
        Say("round " + number + " answer_ms " + std::to_string(MillisecondsSince(start)));
    }
    return 0;
}

// Quiet spells of the poll are what a push watch is for: "listening" stands where the last
// two ticks asked the share nothing, so that the next read is a slow beat away; or at once
// where the watch gave up, and every tick reads as ever. A watch that falls and stands again
// is listened to again ("listening again"), so that a server's restart can be shown to end in
// the same quiet.
int Listen(ControllerWindow& window, double seconds, const std::string& text) {
    if (!StartedUp(window)) {
        return 1;
    }
    const auto deadline = After(seconds);
    auto since = Clock::now();
    int quiet = 0;
    bool listening = false;
    bool fell = false;
    for (;;) {
        const Step step = window.Next(deadline);
        if (step.timeUp) {
            Say((listening ? "unseen " : "never quiet: ") + window.Counts().Text());
            return 3;
        }
        if (listening && step.panel && window.Shows(text)) {
            break;
        }
        if (!step.ticked) {
            continue;
        }
        fell = fell || (listening && !window.Standing() && !window.GaveUp());
        quiet = step.read || step.held ? 0 : quiet + 1;
        const bool calm = window.GaveUp() || (window.Standing() && quiet >= 2);
        if (calm && (!listening || fell)) {
            Say((listening ? "listening again " : "listening ") + window.Counts().Text());
            listening = true;
            fell = false;
            since = Clock::now();
        }
    }
    Say("shown after_ms " + std::to_string(MillisecondsSince(since)) + " by " +
        (window.LastReadNoticed() ? "notice " : "tick ") + window.Counts().Text());
    return 0;
}

struct Desktop {
    bool started = false;
    double startMs = 0;
    long ticks = 0;  // at which no read was still out, from "polling" on
    long reads = 0;
    double seconds = 0;        // of ticking, from "polling" on
    long long shownNs = -1;    // CLOCK_REALTIME when TEXT showed
    long long noticedNs = -1;  // and when the watch's first news came, from "polling" on
};

// One desktop's window: its start-up, then its timer, which skips the ticks a slow poll ran
// over as a window's timer does rather than running them late. The timers of an office's
// windows tick at moments of their own: released from the barrier all at once, every desktop
// here would tick in step with the rest, so that a post reached all of them at the same moment
// of their tick, a tenth of a second late for all or for none, and their reads came in bursts
// that no office makes. So desktop `index` of `count` starts its timer that share of a tick
// after the others.
void RunDesktop(const std::string& folder, bool push, int index, int count, std::barrier<>& started,
                std::barrier<>& settled, Clock::time_point deadline, const std::string& text,
                Desktop& desktop) {
    const std::unique_ptr<ProbeWindow> window = MakeWindow(folder, push);
    const auto start = Clock::now();
    desktop.started = !window->StartUp();
    desktop.startMs = MillisecondsSince(start);
    started.arrive_and_wait();
    std::this_thread::sleep_for(kPollEvery * index / count);
    RunUntil(*window, Clock::now() + SettleTime(push));
    settled.arrive_and_wait();
    const auto from = Clock::now();
    const TickCounts before = window->Counts();
    while (desktop.started) {
        const Step step = window->Next(deadline);
        if (step.timeUp) {
            break;
        }
        if (step.noticed && desktop.noticedNs < 0) {
            desktop.noticedNs = RealtimeNs();
        }
        if (step.panel && window->Shows(text)) {
            desktop.shownNs = RealtimeNs();
            break;
        }
    }
    desktop.ticks = window->Counts().Free() - before.Free();
    desktop.reads = window->Counts().reads - before.reads;
    desktop.seconds = MillisecondsSince(from) / 1000;
}

int Desktops(const std::string& root, int count, const std::string& name, double seconds,
             const std::string& text) {
    if (count < 1) {
        return Usage();
    }
    std::vector<Desktop> desktops(static_cast<std::size_t>(count));
    std::barrier started(count + 1);
    std::barrier settled(count + 1);
    const auto deadline = After(seconds);
    std::vector<std::thread> threads;
    for (int k = 1; k <= count; ++k) {
        threads.emplace_back(RunDesktop, root + "/d" + std::to_string(k) + "/" + name, gPush, k - 1,
                             count, std::ref(started), std::ref(settled), deadline, std::cref(text),
                             std::ref(desktops[static_cast<std::size_t>(k - 1)]));
    }
    started.arrive_and_wait();
    double slowest = 0;
    int failed = 0;
    for (const Desktop& desktop : desktops) {
        slowest = std::max(slowest, desktop.startMs);
        failed += desktop.started ? 0 : 1;
    }
    Say("started ms " + std::to_string(slowest) + " failed " + std::to_string(failed));
    settled.arrive_and_wait();
    Say("polling");
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t k = 0; k < desktops.size(); ++k) {
        const Desktop& desktop = desktops[k];
        Say("desktop " + std::to_string(k + 1) + " ticks " + std::to_string(desktop.ticks) +
            " reads " + std::to_string(desktop.reads) + " seconds " +
            std::to_string(desktop.seconds) + " shown_ns " + std::to_string(desktop.shownNs) +
            " noticed_ns " + std::to_string(desktop.noticedNs));
        if (gTrace) {
            constexpr long long kTraced = 3'000'000'000;  // ns before the post showed
            varno::trace::Print(static_cast<int>(k + 1),
                                (desktop.shownNs >= 0 ? desktop.shownNs : RealtimeNs()) - kTraced);
        }
    }
    Say("done");
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (; argc > 1 &&
           (std::string_view(argv[1]) == "--push" || std::string_view(argv[1]) == "--trace");
         --argc, ++argv) {
        (std::string_view(argv[1]) == "--push" ? gPush : gTrace) = true;
    }
    if (argc == 2 && std::string_view(argv[1]) == "clock") {
        Say(std::to_string(RealtimeNs()));
        return 0;
    }
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string directory = argv[2];
    if (gTrace) {
        varno::trace::Start(command == "desktops" ? directory : "");
    }
    varno::MessageBoard board(directory);
    Answer answer = Answer::Post;
    if (command == "posts" && (argc == 5 || argc == 6)) {
        return Posts(board, std::atoi(argv[3]), argv[4], argc == 6 ? std::atoi(argv[5]) : 0);
    }
    if (command == "post" && argc == 4) {
        return PostOnce(board, argv[3]);
    }
    if (command == "send" && argc == 5) {
        return Send(board, argv[3], argv[4]);
    }
    if (command == "hold" && (argc == 4 || argc == 5)) {
        return Hold(directory, std::atof(argv[3]), argc == 5 ? argv[4] : nullptr);
    }
    if (command == "faults" && argc >= 6 && argc <= 9) {
        return Faults(board, argv[3], std::atof(argv[4]), std::atof(argv[5]),
                      argc >= 7 ? std::atof(argv[6]) : 0,
                      argc >= 8 && std::string_view(argv[7]) == "write",
                      argc == 9 ? static_cast<std::size_t>(std::atoi(argv[8])) : 0);
    }
    if (command == "idle" && argc == 4) {
        return Idle(*MakeWindow(directory, gPush), std::atof(argv[3]));
    }
    if ((command == "ping" || command == "answer") && argc == 6 && ParseAnswer(argv[5], answer) &&
        (!gPush || answer == Answer::Post)) {
        const std::unique_ptr<ProbeWindow> window = MakeWindow(directory, gPush);
        const int rounds = std::atoi(argv[3]);
        const double seconds = std::atof(argv[4]);
        return command == "ping" ? Ping(*window, rounds, seconds, answer)
                                 : AnswerPings(*window, directory, rounds, seconds, answer);
    }
    if (command == "desktops" && argc == 7) {
        return Desktops(directory, std::atoi(argv[3]), argv[4], std::atof(argv[5]), argv[6]);
    }
    if (command == "listen" && argc == 5 && gPush) {
        ControllerWindow window(directory);
        return Listen(window, std::atof(argv[3]), argv[4]);
    }
    return Usage();
}

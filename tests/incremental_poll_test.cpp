// The poll reads only what changed, yet shows exactly what a whole read of the same bytes
// shows: random changes of every kind between polls, each poll compared with a fresh read, on
// this machine's file times and on those of a file system with a 2 s clock; and the bytes a
// poll reads counted where the core calls the system.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "file/message_board.h"
#include "file/message_file.h"
#include "file/message_view.h"
#include "line_list_fixture.h"
#include "numbered_lines.h"
#include "system_call_hooks.h"
#include "temp_dir.h"

#if defined(_WIN32)
#include "system/utf16_windows.h"
#else
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::NumberedLines;
using testing::PathOf;

// The clock of FAT, the coarsest that a file system keeps its times by: the file system that
// these tests make keeps it, and the second look must come neither earlier nor later than this
// after a change. Written out, not taken from the reader, so that a change of the reader's tick
// fails them.
constexpr std::chrono::seconds kFatTick{2};
// The history of the random tests: long enough for the end that a read after an append reads
// again and several pieces before it.
constexpr std::size_t kHistory = std::size_t{192} << 10;

// The bytes that the core's reads got from the system, while one of these lives.
class ReadCounter {
public:
    ReadCounter() {
        counted = 0;
#if defined(_WIN32)
        Windows().ReadFile = [](HANDLE file, LPVOID into, DWORD room, LPDWORD got,
                                LPOVERLAPPED overlapped) -> BOOL {
            const BOOL read = ::ReadFile(file, into, room, got, overlapped);
            if (read != FALSE && got != nullptr) {
                counted += *got;
            }
            return read;
        };
#else
        Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
            const ssize_t got = ::read(fd, into, room);
            // The kernel's own tables, which a post reads to tell what the folder lies on, cost
            // the share nothing.
            constexpr decltype(statfs::f_type) kProc = 0x9fa0;
            struct statfs system {};
            if (got > 0 && (::fstatfs(fd, &system) != 0 || system.f_type != kProc)) {
                counted += static_cast<std::size_t>(got);
            }
            return got;
        };
#endif
    }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;

    // The bytes read since the last call.
    static std::size_t Take() {
        return std::exchange(counted, 0);
    }

private:
    static inline std::size_t counted = 0;
    // Made before the count is hooked in, so that it takes the real calls back.
    const testing::SystemCallsGuard calls_;
};

// Another copy appends a block before each read that the core makes, while one of these lives:
// a file that grows as fast as it is read.
class AppendAtEachRead {
public:
    explicit AppendAtEachRead(fs::path file) {
        file_ = std::move(file);
        reads_ = 0;
#if defined(_WIN32)
        Windows().ReadFile = [](HANDLE handle, LPVOID into, DWORD room, LPDWORD got,
                                LPOVERLAPPED overlapped) -> BOOL {
            AppendOne();
            return ::ReadFile(handle, into, room, got, overlapped);
        };
#else
        Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
            AppendOne();
            return ::read(fd, into, room);
        };
#endif
    }
    AppendAtEachRead(const AppendAtEachRead&) = delete;
    AppendAtEachRead& operator=(const AppendAtEachRead&) = delete;

    // The reads since the last call.
    static int Take() {
        return std::exchange(reads_, 0);
    }

private:
    static void AppendOne() {
        ++reads_;
        // Bounded, so that a read that chases the end still ends.
        if (++appends_ <= 1000) {
            std::ofstream out(file_, std::ios::binary | std::ios::app);
            out << MessageBlock("one more");
        }
    }

    static inline fs::path file_;
    static inline int reads_ = 0;
    static inline int appends_ = 0;
    // Made before the hook is put in, so that it takes the real call back.
    const testing::SystemCallsGuard calls_;
};

// Random choices, the same from one seed on every system and standard library.
class Dice {
public:
    explicit Dice(unsigned seed) : engine_(seed) {}
    std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(engine_() % bound); }

private:
    std::mt19937 engine_;
};

// Some other byte in place of `c`.
char Flipped(char c, Dice& random) {
    return static_cast<char>(static_cast<unsigned char>(c) ^ (random.Below(255) + 1));
}

// The stamp's times as a file system with a 2 s clock gives them, on a clock that runs with
// the board's injected one instead of this machine's: each time that the system gives is taken,
// when first seen, to the start of the tick of the test's clock at that moment. A change made
// in the tick of the change before it then leaves the stamp exactly as it was, as on FAT,
// however fine the times of the disk here; and once the board's clock has moved on by a tick,
// every change moves the stamp.
class CoarseFileTimes {
public:
    // `now` is the board's clock; at its present reading the file system's clock shows this
    // machine's calendar moved by `skew`, as a server's clock may be.
    CoarseFileTimes(const std::chrono::steady_clock::time_point& now,
                    std::chrono::system_clock::duration skew) {
        now_ = &now;
        start_ = now;
        // On a tick's start, so that which changes share a tick follows from the test's steps.
        const std::int64_t calendar = InFileUnits(std::chrono::system_clock::now() + skew);
        calendarAtStart_ = calendar - calendar % kTick;
        seen_.clear();
#if defined(_WIN32)
        Windows().GetFileInformationByHandleEx = [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                                    LPVOID into, DWORD size) -> BOOL {
            const BOOL got = ::GetFileInformationByHandleEx(file, kind, into, size);
            if (got != FALSE && kind == FileBasicInfo) {
                auto* times = static_cast<FILE_BASIC_INFO*>(into);
                times->LastWriteTime.QuadPart = Coarse(times->LastWriteTime.QuadPart);
                times->ChangeTime.QuadPart = Coarse(times->ChangeTime.QuadPart);
            }
            return got;
        };
#else
        Posix().fstat = [](int fd, struct stat* info) -> int {
            const int result = ::fstat(fd, info);
            if (result == 0) {
                info->st_mtim = Timespec(Coarse(Nanoseconds(info->st_mtim)));
                info->st_ctim = Timespec(Coarse(Nanoseconds(info->st_ctim)));
            }
            return result;
        };
#endif
    }
    CoarseFileTimes(const CoarseFileTimes&) = delete;
    CoarseFileTimes& operator=(const CoarseFileTimes&) = delete;

    // How long the file system's clock stays in its present tick.
    static std::chrono::steady_clock::duration LeftOfTheTick() {
        const auto tick = std::chrono::steady_clock::duration(kFatTick);
        return tick - (*now_ - start_) % tick;
    }

private:
    // The stamp's own unit: 100 ns since 1601 on Windows, 1 ns since 1970 elsewhere.
#if defined(_WIN32)
    using FileUnits = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    static constexpr std::int64_t kFrom1601To1970 = 116'444'736'000'000'000;
#else
    using FileUnits = std::chrono::nanoseconds;
    static constexpr std::int64_t kFrom1601To1970 = 0;
    static std::int64_t Nanoseconds(const timespec& time) {
        return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
    }
    static timespec Timespec(std::int64_t nanoseconds) {
        return {static_cast<time_t>(nanoseconds / 1'000'000'000),
                static_cast<long>(nanoseconds % 1'000'000'000)};
    }
#endif
    static constexpr std::int64_t kTick = FileUnits(kFatTick).count();

    static std::int64_t InFileUnits(std::chrono::system_clock::time_point time) {
        return std::chrono::duration_cast<FileUnits>(time.time_since_epoch()).count() +
               kFrom1601To1970;
    }
    static std::int64_t Coarse(std::int64_t real) {
        const auto [at, fresh] = seen_.try_emplace(real, 0);
        if (fresh) {
            const std::int64_t time =
                calendarAtStart_ + std::chrono::duration_cast<FileUnits>(*now_ - start_).count();
            at->second = time - time % kTick;
        }
        return at->second;
    }

    static inline const std::chrono::steady_clock::time_point* now_ = nullptr;
    static inline std::chrono::steady_clock::time_point start_{};
    static inline std::int64_t calendarAtStart_ = 0;
    static inline std::map<std::int64_t, std::int64_t> seen_;
    // Made before the hook is put in, so that it takes the real call back.
    const testing::SystemCallsGuard calls_;
};

class IncrementalPollTest : public testing::TempDirTest {
protected:
    // The board's clock, which times its whole read and its second look after a change, moved
    // only by the test.
    MessageBoard NewBoard() {
        return MessageBoard(Dir(), [this] { return now_; });
    }
    void LetTheWholeReadFallDue() { now_ += WholeReadInterval(); }
    std::chrono::steady_clock::time_point now_{};
    std::chrono::seconds WholeReadInterval() const {
        return IncrementalReader::WholeReadInterval(fs::file_size(PathOf(File())));
    }

    // Sets `length` bytes from `at` to other bytes, in place: the size stays.
    void Rewrite(std::size_t at, std::size_t length, Dice& random) const {
        std::string bytes = Read().substr(at, length);
        for (char& c : bytes) {
            c = Flipped(c, random);
        }
        std::fstream out(PathOf(File()), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void Append(std::string_view bytes) const {
        std::ofstream out(PathOf(File()), std::ios::binary | std::ios::app);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Waits until the file system's clock has moved on, so that the next change gets times of
    // its own: within one tick of that clock, a change that keeps the size is invisible to the
    // gate by its nature, and only the whole read every few minutes would show it.
    void LetTheFileClockTick() const {
        const std::string probe = Dir() + "/clock";
        WriteFile(probe, "x");
        const std::int64_t first = WriteTimeOf(probe);
        for (;;) {
            WriteFile(probe, "x");
            if (WriteTimeOf(probe) > first) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // In the system's finest unit: the standard library's own time of a file has whole
    // seconds only, on Windows.
    static std::int64_t WriteTimeOf(const std::string& path) {
#if defined(_WIN32)
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(WidenUtf8(path).c_str(), GetFileExInfoStandard, &data);
        return static_cast<std::int64_t>(std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                         data.ftLastWriteTime.dwLowDateTime);
#else
        struct stat info {};
        stat(path.c_str(), &info);
        return std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
    }
};

// The board's list holds the end of the file alone: it holds what a fresh read holds where the
// index, the digests of every piece and the held bytes are the same, and each line it holds is
// the fresh read's.
void ExpectSameLines(const LineList& shown, const LineList& expected, const std::string& after) {
    ASSERT_EQ(shown.Count(), expected.Count()) << after;
    ASSERT_TRUE(shown.SameFileAs(expected)) << after;
    // One assertion for the first line that differs: one per line would cost more than the
    // reads under test.
    std::size_t k = 1;
    while (k <= expected.Count() && (!shown.Holds(k) || shown.Line(k) == expected.Line(k))) {
        ++k;
    }
    if (k <= expected.Count()) {
        ASSERT_EQ(shown.Line(k), expected.Line(k)) << after << ", line " << k;
    }
}

// Lines of any bytes, ended mostly by CR LF, sometimes by a lone CR or LF, sometimes not at all.
std::string RandomLines(Dice& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        const std::size_t length = random.Below(90);
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t pick = random.Below(16);
            text.push_back(pick == 0   ? '\0'
                           : pick < 4  ? static_cast<char>(0xC0 + random.Below(64))
                           : pick == 4 ? '\r'
                           : pick == 5 ? '\n'
                                       : static_cast<char>('a' + random.Below(26)));
        }
        const std::size_t end = random.Below(10);
        text += end < 7 ? "\r\n" : end == 7 ? "\n" : end == 8 ? "\r" : "";
    }
    return text;
}

// Random sequences of changes, a poll after each. After every poll the lines must be those of a
// fresh whole read of the file, but for the one change that only the whole read on its beat can
// see: a rewrite of bytes before the re-read end that keeps the size or makes the file longer.
// Until that read falls due, the lines must be the old bytes with the appended ones; after it,
// the file's.
TEST_F(IncrementalPollTest, EveryPollShowsWhatAWholeReadShows) {
    constexpr std::size_t kOverlap = IncrementalReader::kOverlap;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        Dice random(seed);
        Write(RandomLines(random, kHistory));
        MessageBoard board = NewBoard();
        ASSERT_FALSE(board.StartUp());
        // What the poll is to hold while a rewrite is unseen; empty when the file is.
        std::string unseen;
        bool rewriteUnseen = false;
        for (int step = 0; step < 120; ++step) {
            const std::string before = Read();
            const auto appended = [&](const std::string& bytes) {
                if (rewriteUnseen) {
                    unseen += bytes;
                }
            };
            std::string what;
            // While a rewrite is unseen, only appends and the whole read come; anything else
            // would make the poll read the whole file anyway.
            const std::size_t op = rewriteUnseen ? random.Below(4) : random.Below(12);
            switch (op) {
                case 0: {
                    what = "our own post";
                    const std::string box = RandomLines(random, random.Below(200) + 1);
                    const std::string block = MessageBlock(box);
                    const PostOutcome posted = board.PostMessageText(box);
                    ASSERT_TRUE(posted.state == varno::Appended::InFile && !posted.report)
                        << posted.report.value_or("");
                    appended(block);
                    break;
                }
                case 1: {
                    what = "a foreign append";
                    const std::string bytes = RandomLines(random, random.Below(3000) + 1);
                    Append(bytes);
                    appended(bytes);
                    break;
                }
                case 2: {
                    what = "an append in two pieces, CR LF split across them";
                    const std::string first = RandomLines(random, random.Below(500)) + "\r";
                    const std::string second = "\n" + RandomLines(random, random.Below(500));
                    Append(first);
                    appended(first);
                    board.PollFile();
                    ExpectSameLines(board.Lines(), testing::ListOf(rewriteUnseen ? unseen : Read()),
                                    what);
                    Append(second);
                    appended(second);
                    break;
                }
                case 3:
                    what = "the whole read falling due";
                    LetTheWholeReadFallDue();
                    rewriteUnseen = false;
                    break;
                case 4:
                    what = "a truncation to zero";
                    LetTheFileClockTick();
                    fs::resize_file(PathOf(File()), 0);
                    break;
                case 5:
                    what = "a shrink";
                    LetTheFileClockTick();
                    fs::resize_file(PathOf(File()), before.size() / (random.Below(4) + 2));
                    break;
                case 6: {
                    // As an editor saves: sometimes the same bytes with one changed before the
                    // re-read end and a line added, so that the old end stands where it stood,
                    // in another file.
                    const bool edited = before.size() > kOverlap && random.Below(2) == 0;
                    what = edited ? "a replacement through rename by an edited copy"
                                  : "a replacement through rename";
                    std::string bytes = RandomLines(random, random.Below(kHistory * 4 / 3));
                    if (edited) {
                        bytes = before;
                        char& c = bytes[random.Below(before.size() - kOverlap)];
                        c = Flipped(c, random);
                        bytes += "added\r\n";
                    }
                    const std::string other = Dir() + "/other.txt";
                    WriteFile(other, bytes);
                    fs::rename(PathOf(other), PathOf(File()));
                    break;
                }
                case 7:
                case 8: {
                    what = op == 7 ? "a same-size rewrite in place"
                                   : "a same-size rewrite with the write time set back";
                    if (before.empty()) {
                        continue;
                    }
                    LetTheFileClockTick();
                    const auto written = fs::last_write_time(PathOf(File()));
                    const std::size_t at = random.Below(before.size());
                    const std::size_t length =
                        std::min<std::size_t>(random.Below(300) + 1, before.size() - at);
                    Rewrite(at, length, random);
                    if (op == 8) {
                        fs::last_write_time(PathOf(File()), written);
                    }
                    // Further back than the re-read end, it looks like the times alone moving,
                    // as an SMB server moves them a while after a write: the whole read shows it.
                    if (at + length + kOverlap <= before.size()) {
                        unseen = before;
                        rewriteUnseen = true;
                    }
                    break;
                }
                case 9:
                case 10: {
                    what = "a rewrite of the start that makes the file longer";
                    if (before.size() <= kOverlap + 1) {
                        continue;
                    }
                    // Beyond the end that an append re-reads, so only the whole read shows it.
                    Rewrite(random.Below(before.size() - kOverlap), 1, random);
                    const std::string grown = RandomLines(random, random.Below(1000) + 1);
                    Append(grown);
                    unseen = before + grown;
                    rewriteUnseen = true;
                    break;
                }
                default:
                    what = "a delete and re-create";
                    LetTheFileClockTick();
                    fs::remove(PathOf(File()));
                    Write(RandomLines(random, random.Below(kHistory * 4 / 3)));
                    break;
            }
            board.PollFile();
            what += " (seed " + std::to_string(seed) + ", step " + std::to_string(step) + ")";
            ExpectSameLines(board.Lines(), testing::ListOf(rewriteUnseen ? unseen : Read()), what);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// What the board holds and shows is what a fresh whole read of `file` gives: the same index and
// digests, as many lines, the same panel, and the same lines wherever they are compared. Where
// `every` is false that is the last 256 lines, where appends land, and 64 spread over the rest:
// finding each line of a list costs a scan from its anchor, and every line at every step would cost
// more than all the reads under test.
void ExpectShowsTheFile(const MessageBoard& board, const std::string& file,
                        const std::string& after, bool every = true) {
    const LineList fresh = testing::ListOf(file);
    const LineList& shown = board.Lines();
    std::string view;
    ShowLines(fresh, board.Top(), view);
    EXPECT_EQ(board.View(), view) << after;
    if (every) {
        ExpectSameLines(shown, fresh, after);
        return;
    }
    ASSERT_TRUE(shown.SameFileAs(fresh)) << after;
    ASSERT_EQ(shown.Count(), fresh.Count()) << after;
    const std::size_t count = fresh.Count();
    const std::size_t last = count > 256 ? count - 256 : 0;
    for (std::size_t k = 1; k <= count;
         k = k > last ? k + 1 : std::min(k + count / 64 + 1, last + 1)) {
        if (shown.Holds(k)) {
            ASSERT_EQ(shown.Line(k), fresh.Line(k)) << after << ", line " << k;
        }
    }
}

bool HoldsTheFile(const MessageBoard& board, const std::string& file) {
    return board.Lines().SameFileAs(testing::ListOf(file));
}

// Polls as the window's timer does while the clock moves on by `wait`: every quarter of a
// second, which is as good as every 100 ms for anything timed in ticks, and a long wait in
// twenty steps.
void PollFor(MessageBoard& board, std::chrono::steady_clock::time_point& now,
             std::chrono::steady_clock::duration wait) {
    const std::chrono::steady_clock::duration step =
        std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(250), wait / 20);
    for (auto waited = std::chrono::steady_clock::duration(); waited < wait; waited += step) {
        now += std::min(step, wait - waited);
        board.PollFile();
    }
}

// On a file system whose clock keeps 2 s ticks, random sequences of the changes that matter,
// each followed by the polls of the window's timer up to the delay its kind promises: at once
// for whatever moves the stamp; a tick for a rewrite that the stamp cannot show, where it lies
// in what the change before it brought (the appended bytes, or the re-read end after a change
// that made the poll read the whole file); the whole read's interval for one elsewhere, and for
// a rewrite before the re-read end, among growth or alone. After it, the board holds and shows
// what a fresh whole read of the file gives.
TEST_F(IncrementalPollTest, OnACoarseFileClockEveryChangeShowsWithinTheDelayItsKindPromises) {
    constexpr std::size_t kOverlap = IncrementalReader::kOverlap;
    constexpr std::chrono::steady_clock::duration kTick = kFatTick;
    const auto reReadEnd = [](std::size_t size) { return size > kOverlap ? size - kOverlap : 0; };
    int hidden = 0;  // rewrites that the stamp did not show at the next poll
    for (const unsigned seed : {11u, 12u, 13u, 14u}) {
        Dice random(seed);
        const CoarseFileTimes times(now_, {});
        Write(RandomLines(random, kHistory));
        MessageBoard board = NewBoard();
        ASSERT_FALSE(board.StartUp());
        // Where what the last change brought begins: a rewrite from there on, in that change's
        // tick, shows a tick later.
        std::size_t settling = reReadEnd(kHistory);
        // The board's own latest post, which it watches for a while and appends again where
        // another block comes to stand over it (recent_posts.h): the rewrites leave it alone.
        std::size_t ownFrom = 0;
        std::size_t ownTo = 0;
        const auto touchesOwnPost = [&](std::size_t at, std::size_t length) {
            return at < ownTo && at + length > ownFrom;
        };
        for (int step = 0; step < 100; ++step) {
            const std::string before = Read();
            std::string what;
            std::chrono::steady_clock::duration promised{};
            std::string shownFirst;  // what the next poll must hold, where not the file yet
            bool mayHide = false;
            // A same-size rewrite at `at` that the stamp may not show.
            const auto hiddenRewriteAt = [&](std::size_t at, std::size_t length) {
                Rewrite(at, length, random);
                promised = at >= settling ? kTick : WholeReadInterval();
                mayHide = true;
            };
            switch (random.Below(12)) {
                case 0: {
                    what = "our own post";
                    const PostOutcome posted =
                        board.PostMessageText(RandomLines(random, random.Below(200) + 1));
                    ASSERT_TRUE(posted.state == varno::Appended::InFile && !posted.report)
                        << posted.report.value_or("");
                    settling = before.size();
                    ownFrom = before.size();
                    ownTo = fs::file_size(PathOf(File()));
                    break;
                }
                case 1:
                    what = "a foreign append";
                    Append(RandomLines(random, random.Below(3000) + 1));
                    settling = before.size();
                    break;
                case 2:
                    what = "an append in two pieces, CR LF split across them, polled between";
                    Append(RandomLines(random, random.Below(500)) + "\r");
                    board.PollFile();
                    Append("\n" + RandomLines(random, random.Below(500)));
                    settling = before.size();
                    break;
                case 3:
                case 4: {
                    const bool late = random.Below(2) == 0;
                    what = late ? "a same-size rewrite in the re-read end, at the end of the tick "
                                  "of the change before"
                                : "a same-size rewrite in the re-read end, in the tick of the "
                                  "change before";
                    if (before.empty()) {
                        continue;
                    }
                    const std::size_t at = reReadEnd(before.size()) +
                                           random.Below(before.size() - reReadEnd(before.size()));
                    const std::size_t length =
                        std::min<std::size_t>(random.Below(300) + 1, before.size() - at);
                    if (touchesOwnPost(at, length)) {
                        continue;
                    }
                    if (late) {
                        PollFor(board, now_,
                                CoarseFileTimes::LeftOfTheTick() - std::chrono::milliseconds(100));
                    }
                    LetTheFileClockTick();
                    hiddenRewriteAt(at, length);
                    break;
                }
                case 5: {
                    // Further back than the re-read end, it looks like the times alone moving,
                    // as an SMB server moves them a while after a write.
                    const std::size_t at = random.Below(before.size() + 1);
                    const bool inTheEnd = at >= reReadEnd(before.size());
                    what = inTheEnd ? "a same-size rewrite in the re-read end, a tick after the "
                                      "change before"
                                    : "a same-size rewrite before the re-read end, a tick after "
                                      "the change before";
                    if (before.empty() || at == before.size() || touchesOwnPost(at, 1)) {
                        continue;
                    }
                    PollFor(board, now_, kTick);
                    LetTheFileClockTick();
                    Rewrite(at, 1, random);
                    if (!inTheEnd) {
                        shownFirst = before;
                        promised = WholeReadInterval();
                    }
                    // The whole file is compared where the end differs; else nothing came.
                    settling = inTheEnd ? reReadEnd(before.size()) : before.size();
                    break;
                }
                case 6:
                    what = "a shrink";
                    LetTheFileClockTick();
                    fs::resize_file(PathOf(File()), before.size() / (random.Below(4) + 2));
                    settling = reReadEnd(fs::file_size(PathOf(File())));
                    break;
                case 7:
                case 8: {
                    const std::size_t then = random.Below(3);
                    what = then == 0   ? "a replacement through rename"
                           : then == 1 ? "a replacement through rename, polled, then a same-size "
                                         "rewrite anywhere in the same tick"
                                       : "a replacement through rename, polled, an append, "
                                         "polled, then a same-size rewrite anywhere in the same "
                                         "tick";
                    const std::string other = Dir() + "/other.txt";
                    WriteFile(other, RandomLines(random, random.Below(kHistory * 4 / 3) + 1));
                    fs::rename(PathOf(other), PathOf(File()));
                    settling = reReadEnd(fs::file_size(PathOf(File())));
                    if (then > 0) {
                        board.PollFile();
                        if (then == 2) {
                            Append(RandomLines(random, random.Below(300) + 1));
                            board.PollFile();
                        }
                        const std::string replaced = Read();
                        LetTheFileClockTick();
                        hiddenRewriteAt(random.Below(replaced.size()), 1);
                    }
                    break;
                }
                case 9: {
                    what = "a rewrite before the re-read end that makes the file longer";
                    if (before.size() <= kOverlap + 1) {
                        continue;
                    }
                    const std::size_t at = random.Below(before.size() - kOverlap);
                    if (touchesOwnPost(at, 1)) {
                        continue;
                    }
                    LetTheFileClockTick();
                    Rewrite(at, 1, random);
                    const std::string grown = RandomLines(random, random.Below(1000) + 1);
                    Append(grown);
                    shownFirst = before + grown;
                    promised = WholeReadInterval();
                    settling = before.size();
                    break;
                }
                case 10: {
                    constexpr std::chrono::steady_clock::duration kWaits[] = {
                        std::chrono::milliseconds(100), kTick, std::chrono::minutes(5),
                        std::chrono::hours(2)};
                    what = "nothing, while the clock moves on";
                    promised = kWaits[random.Below(4)];
                    break;
                }
                default:
                    what = "a delete and re-create";
                    fs::remove(PathOf(File()));
                    Write(RandomLines(random, random.Below(kHistory * 4 / 3)));
                    settling = reReadEnd(fs::file_size(PathOf(File())));
                    break;
            }
            what += " (seed " + std::to_string(seed) + ", step " + std::to_string(step) + ")";
            board.PollFile();
            const std::string file = Read();
            if (!shownFirst.empty()) {
                // The poll read the new end, not the whole file; the interval sets it right.
                ExpectShowsTheFile(board, shownFirst, what + ", at the next poll", false);
            } else if (!HoldsTheFile(board, file)) {
                ASSERT_TRUE(mayHide) << what << ": not seen at the next poll";
                ++hidden;
            } else if (mayHide) {
                // The stamp showed it, and the poll read the whole file for it.
                settling = reReadEnd(file.size());
            }
            PollFor(board, now_, promised);
            ExpectShowsTheFile(board, file, what, step == 99);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
    // Rewrites that the stamp did show would prove nothing of the second look.
    EXPECT_GT(hidden, 10);
}

// A poll whose read fails shows nothing, as any failed poll does; what that read took in is
// shown by the next poll that reads the file, even where that one finds nothing new.
TEST_F(IncrementalPollTest, WhatAFailedReadTookInIsShownByTheNextGoodPoll) {
    const struct {
        const char* what;
        std::size_t readable;  // the bytes the first poll's reads get before they fail
        std::size_t left;      // the file's size at the second poll
    } kCases[] = {
        {"a rewrite read to its end, where one more read would fail", 11, 11},
        {"a rewrite read half-way, then cut where that read stopped", 6, 6},
    };
    for (const auto& c : kCases) {
        Write("one\r\ntwo\r\nthree\r\n");
        MessageBoard board = NewBoard();
        ASSERT_FALSE(board.StartUp());
        Write("uno\r\ndue\r\n");
        {
            const testing::SystemCallsGuard calls;
            testing::FailReadsAfter(c.readable);
            board.PollFile();
        }
        fs::resize_file(PathOf(File()), c.left);
        board.PollFile();
        ExpectShowsTheFile(board, Read(), c.what);
    }
}

// On a file system with a coarse clock the whole read on the beat can come while a second look
// waits for a change in the same tick; a same-size edit after it in that tick, before the
// re-read end, leaves the stamp as that read took it. So that read is no proof that the stamp
// has settled, and the next whole read still comes on the beat.
TEST_F(IncrementalPollTest, AWholeReadInTheTickOfAChangeLeavesTheNextOneOnTheBeat) {
    using std::chrono::milliseconds;
    Dice random(7);
    // Two days old at start-up, so that the start-up's read is settled; the file system's
    // ticks begin at every even second from here.
    const CoarseFileTimes times(now_, -std::chrono::hours(48));
    Write(RandomLines(random, kHistory));
    now_ += kFatTick / 2;
    MessageBoard board = NewBoard();
    ASSERT_FALSE(board.StartUp());
    const auto beat = now_ + WholeReadInterval();
    // A post 0.8 s before the beat, in the tick that the beat falls in; the beat's whole read.
    now_ = beat - milliseconds(800);
    ASSERT_FALSE(AppendMessage(File(), "in the tick"));
    board.PollFile();
    now_ = beat;
    board.PollFile();
    // The edit, further back than the re-read end, in the same tick.
    now_ += milliseconds(200);
    Rewrite(Read().size() / 2, 1, random);
    board.PollFile();
    ASSERT_FALSE(HoldsTheFile(board, Read())) << "the stamp showed the edit; nothing was tried";
    PollFor(board, now_, WholeReadInterval() + kFatTick);
    ExpectShowsTheFile(board, Read(), "an edit in the tick of a whole read on the beat", false);
}

// A poll reads no further than the size the file had when it opened it, however fast others
// append meanwhile: what they add is the next poll's. Here another copy appends before each
// read that the core makes, at start-up, after an append, and after a rewrite.
TEST_F(IncrementalPollTest, APollReadsOnlyWhatWasThereWhenItBegan) {
    Write(NumberedLines(1, 3000, "line "));
    const AppendAtEachRead others(PathOf(File()));
    MessageBoard board = NewBoard();
    std::string before = Read();
    ASSERT_FALSE(board.StartUp());
    EXPECT_LE(AppendAtEachRead::Take(), 2) << "start-up";
    EXPECT_TRUE(HoldsTheFile(board, before)) << "start-up";
    for (const char* what : {"after an append", "after a rewrite"}) {
        if (std::string_view(what) == "after a rewrite") {
            Dice random(3);
            Rewrite(Read().size() - 1, 1, random);
        }
        before = Read();
        board.PollFile();
        EXPECT_LE(AppendAtEachRead::Take(), 3) << what;
        EXPECT_TRUE(HoldsTheFile(board, before)) << what;
    }
}

// A poll costs what changed: nothing while the file stands; after a post, ours or another
// copy's, the block and a few KiB before it, and the block once more a tick later, whatever the
// history's length. The whole file is read once at start-up, then only where the stamp moved
// since the last whole read (or that read met a change in its tick), on this copy's own beat,
// and no more often than the interval for its size.
TEST_F(IncrementalPollTest, APostCostsItsBlockAndTheWholeFileComesOnlyOnItsBeat) {
    // What one post may cost a desktop in all, beside its block.
    constexpr std::size_t kFewKiB = std::size_t{8} << 10;
    std::string bytes;
    for (int i = 1; bytes.size() < (std::size_t{16} << 20); ++i) {
        bytes += "Сообщение номер " + std::to_string(i) + "\r\n";
    }
    // Written just now: the start-up's read may have met a change in its tick.
    Write(bytes);
    MessageBoard board = NewBoard();
    ASSERT_FALSE(board.StartUp());
    const auto startedAt = now_;
    const std::size_t count = board.Lines().Count();
    const std::string panel = board.View();
    ReadCounter counter;
    const auto wholeFile = [this] { return fs::file_size(PathOf(File())); };

    for (int poll = 0; poll < 3; ++poll) {
        board.PollFile();
        EXPECT_EQ(ReadCounter::Take(), 0u);
    }
    now_ += kFatTick;
    board.PollFile();
    const std::size_t startLook = ReadCounter::Take();
    EXPECT_GT(startLook, 0u) << "no second look after start-up";
    EXPECT_LE(startLook, kFewKiB) << "the second look after start-up read more than the end";
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), 0u);
    EXPECT_EQ(board.View(), panel);

    // Another copy's post: the read that brings it, the second look a tick later, and the
    // read of the times alone moving, as an SMB server moves them a while after the write.
    const std::string block = MessageBlock("foreign");
    ASSERT_FALSE(AppendMessage(File(), "foreign"));
    board.PollFile();
    const std::size_t brought = ReadCounter::Take();
    EXPECT_GE(brought, block.size());
    EXPECT_EQ(board.Lines().Count(), count + 6);
    EXPECT_EQ(board.Lines().Line(count + 5), "foreign");
    now_ += kFatTick / 2;
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), 0u);
    now_ += kFatTick;
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), block.size()) << "the second look reads what the post brought";
    LetTheFileClockTick();
    fs::last_write_time(PathOf(File()), fs::file_time_type::clock::now());
    board.PollFile();
    const std::size_t timesMoved = ReadCounter::Take();
    EXPECT_GT(timesMoved, 0u);
    now_ += kFatTick;
    board.PollFile();
    EXPECT_LE(brought + block.size() + timesMoved + ReadCounter::Take(), block.size() + kFewKiB);

    // Our own post reads back its block and the end before it, and the second look the block.
    const std::string ourBlock = MessageBlock("ours");
    const PostOutcome posted = board.PostMessageText("ours");
    ASSERT_TRUE(posted.state == varno::Appended::InFile && !posted.report)
        << posted.report.value_or("");
    EXPECT_LE(ReadCounter::Take(), ourBlock.size() + kFewKiB);
    EXPECT_EQ(board.Lines().Line(count + 11), "ours");
    now_ += kFatTick;
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), ourBlock.size());
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), 0u);

    // The whole read on the beat of the interval for 16 MB, counted from the start-up's.
    const std::chrono::seconds interval = WholeReadInterval();
    EXPECT_NEAR(static_cast<double>(interval.count()), 1024, 2);
    now_ = startedAt + interval - std::chrono::seconds(1);
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), 0u);
    now_ += std::chrono::seconds(1);
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), wholeFile());
    EXPECT_EQ(board.Lines().Count(), count + 12);

    // While the stamp stands, no whole read however long.
    now_ += 10 * interval;
    board.PollFile();
    EXPECT_EQ(ReadCounter::Take(), 0u);

    // The first change after the quiet spell is read as a change; the whole read waits for this
    // copy's next beat, and comes once in the interval.
    ASSERT_FALSE(AppendMessage(File(), "after a quiet spell"));
    board.PollFile();
    EXPECT_LE(ReadCounter::Take(), block.size() * 4 + kFewKiB);
    std::size_t spread = 0;
    for (auto waited = std::chrono::seconds(0); waited <= interval;
         waited += std::chrono::seconds(64)) {
        now_ += std::chrono::seconds(64);
        board.PollFile();
        spread += ReadCounter::Take();
    }
    EXPECT_GE(spread, wholeFile());
    EXPECT_LE(spread, wholeFile() + block.size() * 4);
}

// The first read has no stamp before it to tell a change by, so the file's own time is set
// against this machine's clock, with room for a server's clock that is an hour off. At a file
// that may have changed a moment ago, the end is read again a tick later, and the whole file
// on the beat even though nothing changed since; at one that has stood for a day, neither.
TEST_F(IncrementalPollTest, StartUpLooksAgainOnlyAtAFileThatMayHaveJustChanged) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const struct {
        const char* file;
        std::chrono::system_clock::duration skew;
        bool readAgain;
    } kCases[] = {
        {"changed now", {}, true},
        {"changed ten minutes ago", -minutes(10), true},
        {"changed now by a server's clock three hours ahead", hours(3), true},
        {"changed now by a server's clock 50 minutes behind", -minutes(50), true},
        {"changed two days ago", -hours(48), false},
    };
    // Longer than the end that the second look reads again.
    const std::string bytes = NumberedLines(1, 2000, "line ");
    for (const auto& c : kCases) {
        const CoarseFileTimes times(now_, c.skew);
        Write(bytes);
        MessageBoard board = NewBoard();
        ASSERT_FALSE(board.StartUp());
        const ReadCounter counter;
        now_ += kFatTick;
        board.PollFile();
        const std::size_t secondLook = ReadCounter::Take();
        EXPECT_EQ(secondLook > 0, c.readAgain) << c.file;
        EXPECT_LT(secondLook, bytes.size()) << c.file;
        now_ += std::chrono::minutes(5);
        board.PollFile();
        EXPECT_EQ(ReadCounter::Take(), c.readAgain ? bytes.size() : 0u) << c.file;
    }
}

}  // namespace
}  // namespace varno

// The poll idle and after a post, the post and the start-up on real files, each beside the floor
// of the same file; and what the board holds in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file/incremental_reader.h"
#include "file/message_board.h"
#include "file/message_file.h"
#include "floor_read.h"
#include "line_list_memory.h"
#include "message_file_generator.h"
#include "ratio_reporter.h"
#include "system/posix_calls.h"

namespace varno::bench {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

struct BenchFile {
    std::string label;  // e.g. "messages/16MB"
    std::string directory;
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

BenchFile PrepareFile(FileShape shape, std::size_t bytes, const std::string& sizeLabel) {
    BenchFile file;
    file.label = ShapeName(shape) + "/" + sizeLabel;
    file.directory = CachedMessageDirectory(shape, bytes);
    LineList colLines;
    if (auto failure = ReadLines(MessagePath(file.directory), colLines)) {
        throw std::runtime_error(Report(*failure, MessagePath(file.directory)));
    }
    file.bytes = std::filesystem::file_size(MessagePath(file.directory));
    file.lines = colLines.Count();
    return file;
}

void ReportThroughput(benchmark::State& state, const BenchFile& file) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.bytes));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(file.lines),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    // For the plot, which sets each time against the size of its file.
    state.counters["file_bytes"] =
        benchmark::Counter(static_cast<double>(file.bytes), benchmark::Counter::kDefaults,
                           benchmark::Counter::OneK::kIs1024);
}

// Starts the board up; where it cannot, the benchmark is marked failed with the board's report.
bool StartedUp(benchmark::State& state, MessageBoard& board) {
    if (auto failure = board.StartUp()) {
        state.SkipWithError(failure->c_str());
        return false;
    }
    return true;
}

void Floor(benchmark::State& state, const BenchFile& file) {
    const std::string path = MessagePath(file.directory);
    std::vector<char> buffer;
    for (auto _ : state) {
        FloorResult result = FloorRead(path, buffer);
        benchmark::DoNotOptimize(result);
    }
    ReportThroughput(state, file);
}

// The whole file read into one buffer as large as the file, as the first design polled it:
// shown beside the floor, for what a whole read costs.
void ReadOnly(benchmark::State& state, const BenchFile& file) {
    const std::string path = MessagePath(file.directory);
    std::vector<char> buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadWhole(path, buffer));
    }
    ReportThroughput(state, file);
}

// Starts the board up, then polls the file, unchanged, once an iteration. A poll fails quietly,
// and a failed one would look fast: the run is skipped with `lostLines` if the board no longer
// holds every line.
void PollUnchanged(benchmark::State& state, const BenchFile& file, MessageBoard& board,
                   const char* lostLines) {
    if (!StartedUp(state, board)) {
        return;
    }
    for (auto _ : state) {
        board.PollFile();
        benchmark::DoNotOptimize(board.View().data());
    }
    if (board.Lines().Count() != file.lines) {
        state.SkipWithError(lostLines);
    }
    ReportThroughput(state, file);
}

// A poll of a file that did not change since the last one: what every copy pays ten times a
// second for as long as nobody posts.
void IdlePoll(benchmark::State& state, const BenchFile& file) {
    MessageBoard board(file.directory);
    PollUnchanged(state, file, board, "the poll did not read the whole file");
}

// A private copy of a benchmark file, removed with this object: for the benchmarks that write.
class ScratchCopy {
public:
    explicit ScratchCopy(const BenchFile& file) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "varno-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        directory_ = pattern;
        std::filesystem::copy_file(MessagePath(file.directory), MessagePath(directory_));
    }
    ~ScratchCopy() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;

    const std::string& Directory() const { return directory_; }

private:
    std::string directory_;
};

// Another copy's post, one block appended as its append writes it, but without its lock and
// sync, which are that copy's cost, not the poll's.
class ForeignPoster {
public:
    explicit ForeignPoster(const std::string& directory)
        : fd_(open(MessagePath(directory).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
    ~ForeignPoster() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ForeignPoster(const ForeignPoster&) = delete;
    ForeignPoster& operator=(const ForeignPoster&) = delete;

    // False where the copy cannot be opened for appending, with the reason in `state`.
    bool Ready(benchmark::State& state) const {
        if (fd_ < 0) {
            state.SkipWithError("cannot open the copy for appending");
        }
        return fd_ >= 0;
    }
    bool Post(benchmark::State& state) const {
        if (write(fd_, block_.data(), block_.size()) == static_cast<ssize_t>(block_.size())) {
            return true;
        }
        state.SkipWithError("cannot append the block");
        return false;
    }

private:
    std::string block_ = MessageBlock("Кто-нибудь видел мою кружку?");
    int fd_;
};

// The poll that follows one post by another copy.
void PollAfterForeignBlock(benchmark::State& state, const BenchFile& file) {
    const ScratchCopy copy(file);
    MessageBoard board(copy.Directory());
    if (!StartedUp(state, board)) {
        return;
    }
    const ForeignPoster other(copy.Directory());
    if (!other.Ready(state)) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!other.Post(state)) {
            break;
        }
        state.ResumeTiming();
        board.PollFile();
        benchmark::DoNotOptimize(board.View().data());
    }
    // What a whole read of the same bytes gives; a file without a last line end takes the
    // first block's line end onto its last line.
    LineList fresh;
    if (ReadLines(MessagePath(copy.Directory()), fresh) || board.Lines().Count() != fresh.Count()) {
        state.SkipWithError("the poll did not read every block");
    }
    ReportThroughput(state, file);
}

// The whole read: before each poll (outside the timing) the file's write time moves, a poll
// takes that in, and the board's clock comes to the whole read's beat for the file's size, so
// that the timed poll compares the whole file with the bytes held and splits nothing. It is
// what a poll pays on its beat once the stamp has moved, and after a replacement or a shrink.
void WholeCheck(benchmark::State& state, const BenchFile& file) {
    const ScratchCopy copy(file);
    auto now = std::chrono::steady_clock::now();
    MessageBoard board(copy.Directory(), [&now] { return now; });
    if (!StartedUp(state, board)) {
        return;
    }
    const std::string path = MessagePath(copy.Directory());
    const auto beat = IncrementalReader::WholeReadInterval(std::filesystem::file_size(path));
    timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    for (auto _ : state) {
        state.PauseTiming();
        ++times[1].tv_sec;
        if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
            state.SkipWithError("cannot set the copy's write time");
            break;
        }
        board.PollFile();
        now += beat;
        state.ResumeTiming();
        board.PollFile();
        benchmark::DoNotOptimize(board.View().data());
    }
    if (board.Lines().Count() != file.lines) {
        state.SkipWithError("the check did not keep the whole file");
    }
    ReportThroughput(state, file);
}

// The second look a tick after another copy's post: the 64 KiB before the block and the block
// read again and compared with the bytes held. The post and its first read are outside the
// timing; the board's clock is moved by the tick between them.
void SecondLook(benchmark::State& state, const BenchFile& file) {
    const ScratchCopy copy(file);
    auto now = std::chrono::steady_clock::now();
    MessageBoard board(copy.Directory(), [&now] { return now; });
    if (!StartedUp(state, board)) {
        return;
    }
    now += IncrementalReader::kFileClockTick;
    board.PollFile();  // the start-up's own second look
    const ForeignPoster other(copy.Directory());
    if (!other.Ready(state)) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!other.Post(state)) {
            break;
        }
        board.PollFile();
        now += IncrementalReader::kFileClockTick;
        state.ResumeTiming();
        board.PollFile();
        benchmark::DoNotOptimize(board.View().data());
    }
    ReportThroughput(state, file);
}

void StartUp(benchmark::State& state, const BenchFile& file) {
    std::unique_ptr<MessageBoard> board;
    for (auto _ : state) {
        // A fresh board each time: start-up meets an empty list and allocates all of it.
        state.PauseTiming();
        board.reset();
        board = std::make_unique<MessageBoard>(file.directory);
        state.ResumeTiming();
        if (!StartedUp(state, *board)) {
            break;
        }
        benchmark::DoNotOptimize(board->View().data());
    }
    ReportThroughput(state, file);
}

// Each run posts into its own copy of the file, so the file grows by one block per iteration
// of that run only: well under one percent of 16 MB.
void Post(benchmark::State& state, const BenchFile& file) {
    const ScratchCopy copy(file);
    MessageBoard board(copy.Directory());
    if (!StartedUp(state, board)) {
        return;
    }
    for (auto _ : state) {
        const PostOutcome posted = board.PostMessageText("Отчёт готов, посмотрите пожалуйста");
        if (posted.report) {
            state.SkipWithError(posted.report->c_str());
            break;
        }
        benchmark::DoNotOptimize(board.View().data());
    }
    ReportThroughput(state, file);
}

benchmark::Counter Bytes(std::size_t value) {
    return {static_cast<double>(value), benchmark::Counter::kDefaults,
            benchmark::Counter::OneK::kIs1024};
}

// The bytes that the core's reads get from the system, while one of these lives: counted where
// the core calls read(), so that nothing else this process reads is taken in.
class CoreReadCount {
public:
    CoreReadCount() {
        counted = 0;
        Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
            const ssize_t got = ::read(fd, into, room);
            if (got > 0) {
                counted += static_cast<std::size_t>(got);
            }
            return got;
        };
    }
    ~CoreReadCount() { Posix() = saved_; }
    CoreReadCount(const CoreReadCount&) = delete;
    CoreReadCount& operator=(const CoreReadCount&) = delete;

    // The bytes read since the last call.
    static std::size_t Take() { return std::exchange(counted, 0); }

private:
    static inline std::size_t counted = 0;
    const PosixCalls saved_ = Posix();
};

// What a desktop reads, counted rather than timed: from a start-up within the hour of a post
// through the second look after it, and from another copy's post through the second look after
// that one, by the board's 100 ms polls on its own clock. These bytes are what a file server
// sends each desktop, so they set what an office of many desktops costs it.
void BytesRead(benchmark::State& state, const BenchFile& file) {
    // The copy was written a moment ago: the start-up may have met a change in its tick.
    const ScratchCopy copy(file);
    const std::string path = MessagePath(copy.Directory());
    auto now = std::chrono::steady_clock::now();
    const auto pollFor = [&now](MessageBoard& board, std::chrono::milliseconds span) {
        for (auto polled = std::chrono::milliseconds(0); polled < span;
             polled += std::chrono::milliseconds(100)) {
            now += std::chrono::milliseconds(100);
            board.PollFile();
        }
    };
    for (auto _ : state) {
        MessageBoard board(copy.Directory(), [&now] { return now; });
        const CoreReadCount count;
        if (!StartedUp(state, board)) {
            return;
        }
        pollFor(board, std::chrono::seconds(5));
        state.counters["startup_bytes"] = Bytes(CoreReadCount::Take());
        const ForeignPoster other(copy.Directory());
        if (!other.Ready(state) || !other.Post(state)) {
            return;
        }
        pollFor(board, std::chrono::seconds(5));
        state.counters["post_bytes"] = Bytes(CoreReadCount::Take());
        state.counters["file_bytes"] = Bytes(std::filesystem::file_size(path));
    }
}

// Another process that appends a block every millisecond for `span`, as a busy office's posts
// reach a desktop on a slow link; stopped when this goes.
class Appender {
public:
    Appender(const std::string& directory, std::chrono::seconds span) : pid_(fork()) {
        if (pid_ != 0) {
            return;
        }
        const int fd = open(MessagePath(directory).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string block = MessageBlock("Ещё одно сообщение");
        for (const auto end = std::chrono::steady_clock::now() + span;
             fd >= 0 && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                _exit(1);
            }
        }
        _exit(fd >= 0 ? 0 : 1);
    }
    ~Appender() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_;
};

// Every read that the core makes waits 20 ms for its answer first, as over a slow link; counted.
class SlowLink {
public:
    SlowLink() {
        reads = 0;
        Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++reads;
            return ::read(fd, into, room);
        };
    }
    ~SlowLink() { Posix() = saved_; }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // The reads since the last call.
    static int Take() { return std::exchange(reads, 0); }

private:
    static inline int reads = 0;
    const PosixCalls saved_ = Posix();
};

// Polls over a slow link of a file that another process keeps appending to: the longest poll
// and the most reads in one. A poll that read on until it met the end would chase the appender
// for as long as it writes.
void ChasedPoll(benchmark::State& state, const BenchFile& file) {
    const ScratchCopy copy(file);
    MessageBoard board(copy.Directory());
    if (!StartedUp(state, board)) {
        return;
    }
    const Appender others(copy.Directory(), std::chrono::seconds(3));
    if (!others.Started()) {
        state.SkipWithError("cannot start the appending process");
        return;
    }
    const SlowLink link;
    std::chrono::steady_clock::duration longest{};
    int most = 0;
    for (auto _ : state) {
        // As the window's timer polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        board.PollFile();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        most = std::max(most, SlowLink::Take());
    }
    state.counters["longest_poll_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["most_reads_in_a_poll"] = most;
}

// The bound on what the board may hold for a file of `bytes`, whatever its content.
std::size_t MemoryBound(std::size_t bytes) {
    return bytes + bytes / 4 + 2 * kMiB;
}

void SetMemoryCounters(benchmark::State& state, const LineListMemory& memory,
                       std::size_t fileBytes) {
    state.counters["file_bytes"] = Bytes(fileBytes);
    state.counters["lines"] = static_cast<double>(memory.lines);
    state.counters["resident_bytes"] = Bytes(memory.resident);
    if (memory.peak != kNoPeak) {
        state.counters["peak_bytes"] = Bytes(memory.peak);
    }
    state.counters["allocated_bytes"] = Bytes(memory.allocated);
    state.counters["bound_bytes"] = Bytes(MemoryBound(fileBytes));
}

// What the board holds for the file after start-up: resident after the read, the peak while it
// was read, and what the allocator handed out for it.
void Memory(benchmark::State& state, const BenchFile& file) {
    for (auto _ : state) {
        SetMemoryCounters(state, MeasureLineListInFreshProcess(MessagePath(file.directory)),
                          file.bytes);
    }
}

// What the board still holds after the large file was replaced by the small one and polled: it
// must be no more than the small file may cost.
void MemoryAfterShrink(benchmark::State& state, const BenchFile& large, const BenchFile& small) {
    for (auto _ : state) {
        SetMemoryCounters(state,
                          MeasureMemoryAfterShrinkInFreshProcess(MessagePath(large.directory),
                                                                 MessagePath(small.directory)),
                          small.bytes);
    }
}

template <typename Function, typename... Args>
void Register(const std::string& name, Function function, const Args&... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

template <typename Function, typename... Args>
void RegisterOnce(const std::string& name, Function function, const Args&... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)->Iterations(1)->Repetitions(1);
}

std::vector<Comparison> RegisterAll() {
    std::vector<Comparison> comparisons;
    // Registers `what` on `file`, to be set against the floor of the same file.
    const auto againstFloor = [&](const std::string& what, const BenchFile& file,
                                  double limitMs = 0) {
        const std::string name = what + "/" + file.label;
        comparisons.push_back({name, "floor/" + file.label, 0, limitMs});
        return name;
    };
    std::fprintf(stderr, "Preparing the message files (kept in $TMPDIR for later runs)...\n");
    const std::vector<std::pair<std::size_t, std::string>> sizes = {
        {kKiB, "1KB"},       {64 * kKiB, "64KB"}, {kMiB, "1MB"},      {4 * kMiB, "4MB"},
        {16 * kMiB, "16MB"}, {32 * kMiB, "32MB"}, {64 * kMiB, "64MB"}};
    std::map<std::string, BenchFile> messages;
    for (const auto& [bytes, sizeLabel] : sizes) {
        const BenchFile file = PrepareFile(FileShape::Messages, bytes, sizeLabel);
        messages[sizeLabel] = file;
        Register("floor/" + file.label, Floor, file);
        Register("read/" + file.label, ReadOnly, file);
        Register(againstFloor("idle_poll", file), IdlePoll, file);
    }
    // However long the history, an idle poll costs about what it costs on a tiny file.
    comparisons.push_back(
        {"idle_poll/" + messages["64MB"].label, "idle_poll/" + messages["1KB"].label, 2.0, 0});
    for (const char* size : {"1MB", "16MB", "64MB"}) {
        const BenchFile& file = messages[size];
        Register(againstFloor("foreign_block", file, 1.0), PollAfterForeignBlock, file);
    }
    for (const char* size : {"16MB", "64MB"}) {
        Register(againstFloor("second_look", messages[size], 1.0), SecondLook, messages[size]);
        Register(againstFloor("whole_check", messages[size]), WholeCheck, messages[size]);
    }
    Register(againstFloor("post", messages["16MB"]), Post, messages["16MB"]);
    Register(againstFloor("startup", messages["64MB"]), StartUp, messages["64MB"]);
    RegisterOnce("memory/" + messages["64MB"].label, Memory, messages["64MB"]);
    for (const char* size : {"1MB", "16MB", "64MB"}) {
        RegisterOnce("bytes_read/" + messages[size].label, BytesRead, messages[size]);
    }
    benchmark::RegisterBenchmark(("chased_poll/" + messages["1MB"].label).c_str(), ChasedPoll,
                                 messages["1MB"])
        ->Iterations(10)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    const BenchFile oneLine = PrepareFile(FileShape::OneLine, 64 * kMiB, "64MB");
    Register("floor/" + oneLine.label, Floor, oneLine);
    Register("read/" + oneLine.label, ReadOnly, oneLine);
    Register(againstFloor("idle_poll", oneLine), IdlePoll, oneLine);
    Register(againstFloor("foreign_block", oneLine, 1.0), PollAfterForeignBlock, oneLine);
    const BenchFile emptyLines = PrepareFile(FileShape::EmptyLines, 8'000'000, "4M");
    Register("floor/" + emptyLines.label, Floor, emptyLines);
    Register("read/" + emptyLines.label, ReadOnly, emptyLines);
    Register(againstFloor("idle_poll", emptyLines), IdlePoll, emptyLines);
    // The most lines a file can hold: the line index must not outgrow the bytes.
    const BenchFile lineFeeds = PrepareFile(FileShape::LineFeeds, 64 * kMiB, "64MB");
    Register("floor/" + lineFeeds.label, Floor, lineFeeds);
    Register(againstFloor("startup", lineFeeds), StartUp, lineFeeds);
    RegisterOnce("memory/" + lineFeeds.label, Memory, lineFeeds);
    RegisterOnce("memory_after_shrink/" + lineFeeds.label + "_to_1KB", MemoryAfterShrink, lineFeeds,
                 messages["1KB"]);
    return comparisons;
}

}  // namespace
}  // namespace varno::bench

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == varno::bench::kLineListMemoryOption) {
        return varno::bench::PrintLineListMemory(argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == varno::bench::kMemoryAfterShrinkOption) {
        return varno::bench::PrintMemoryAfterShrink(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    varno::bench::RatioReporter reporter(varno::bench::RegisterAll());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.AllBarsKept() ? 0 : 1;
}

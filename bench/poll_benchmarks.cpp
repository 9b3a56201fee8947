// The poll, the post and the start-up on real files, each beside the floor of the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "floor_read.h"
#include "line_list_memory.h"
#include "message_board.h"
#include "message_file.h"
#include "message_file_generator.h"
#include "ratio_reporter.h"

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

void Floor(benchmark::State& state, const BenchFile& file) {
    const std::string path = MessagePath(file.directory);
    std::vector<char> buffer;
    for (auto _ : state) {
        FloorResult result = FloorRead(path, buffer);
        benchmark::DoNotOptimize(result);
    }
    ReportThroughput(state, file);
}

// The bare read, without the count: what no poll can go below.
void ReadOnly(benchmark::State& state, const BenchFile& file) {
    const std::string path = MessagePath(file.directory);
    std::vector<char> buffer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadWhole(path, buffer));
    }
    ReportThroughput(state, file);
}

enum class Offset { Bottom, Top };

void Poll(benchmark::State& state, const BenchFile& file, Offset offset) {
    MessageBoard board(file.directory);
    if (auto failure = board.StartUp()) {
        state.SkipWithError(failure->c_str());
        return;
    }
    while (offset == Offset::Top && board.Top() > 0) {
        board.ScrollUp();
    }
    for (auto _ : state) {
        board.PollFile();
        benchmark::DoNotOptimize(board.View().data());
    }
    // A poll fails quietly, and a failed one would look fast.
    if (board.Lines().Count() != file.lines) {
        state.SkipWithError("the poll did not read the whole file");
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
        if (auto failure = board->StartUp()) {
            state.SkipWithError(failure->c_str());
            break;
        }
        benchmark::DoNotOptimize(board->View().data());
    }
    ReportThroughput(state, file);
}

// Each run posts into its own copy of the file, so the file grows by one block per iteration
// of that run only: well under one percent of 16 MB.
void Post(benchmark::State& state, const BenchFile& file) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "varno-bench-post-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const fs::path directory = pattern;
    fs::copy_file(MessagePath(file.directory), MessagePath(directory.string()));
    {
        MessageBoard board(directory.string());
        if (auto failure = board.StartUp()) {
            state.SkipWithError(failure->c_str());
        } else {
            for (auto _ : state) {
                const PostOutcome posted =
                    board.PostMessageText("Отчёт готов, посмотрите пожалуйста");
                if (posted.report) {
                    state.SkipWithError(posted.report->c_str());
                    break;
                }
                benchmark::DoNotOptimize(board.View().data());
            }
        }
    }
    fs::remove_all(directory);
    ReportThroughput(state, file);
}

// What the line list of the file costs in memory: resident after the first read, the peak
// while it was read, and what the allocator handed out for it.
void Memory(benchmark::State& state, const BenchFile& file) {
    for (auto _ : state) {
        const LineListMemory memory = MeasureLineListInFreshProcess(MessagePath(file.directory));
        const auto bytes = [](std::size_t value) {
            return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kDefaults,
                                      benchmark::Counter::OneK::kIs1024);
        };
        state.counters["file_bytes"] = bytes(file.bytes);
        state.counters["lines"] = static_cast<double>(memory.lines);
        state.counters["resident_bytes"] = bytes(memory.resident);
        state.counters["peak_bytes"] = bytes(memory.peak);
        state.counters["allocated_bytes"] = bytes(memory.allocated);
        state.counters["bound_bytes"] = bytes(file.bytes + 8 * memory.lines + kMiB);
    }
}

template <typename Function, typename... Args>
void Register(const std::string& name, Function function, const Args&... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

std::vector<Comparison> RegisterAll() {
    std::vector<Comparison> comparisons;
    const auto compared = [&](const std::string& what, const BenchFile& file, double bar) {
        comparisons.push_back(
            {what + "/" + file.label, "floor/" + file.label, "read/" + file.label, bar});
        return what + "/" + file.label;
    };
    std::fprintf(stderr, "Preparing the message files (kept in $TMPDIR for later runs)...\n");
    const std::vector<std::pair<std::size_t, std::string>> sizes = {
        {kKiB, "1KB"},       {64 * kKiB, "64KB"}, {kMiB, "1MB"},      {4 * kMiB, "4MB"},
        {16 * kMiB, "16MB"}, {32 * kMiB, "32MB"}, {64 * kMiB, "64MB"}};
    BenchFile messages16;
    BenchFile messages64;
    for (const auto& [bytes, sizeLabel] : sizes) {
        const BenchFile file = PrepareFile(FileShape::Messages, bytes, sizeLabel);
        const double bar = bytes == 16 * kMiB || bytes == 64 * kMiB ? 1.5 : 0;
        Register("floor/" + file.label, Floor, file);
        Register("read/" + file.label, ReadOnly, file);
        Register(compared("poll_bottom", file, bar), Poll, file, Offset::Bottom);
        Register(compared("poll_top", file, bar), Poll, file, Offset::Top);
        if (bytes == 16 * kMiB) {
            messages16 = file;
        } else if (bytes == 64 * kMiB) {
            messages64 = file;
        }
    }
    Register(compared("post", messages16, 0), Post, messages16);
    Register(compared("startup", messages64, 0), StartUp, messages64);
    benchmark::RegisterBenchmark(("memory/" + messages64.label).c_str(), Memory, messages64)
        ->Iterations(1)
        ->Repetitions(1);

    const BenchFile oneLine = PrepareFile(FileShape::OneLine, 64 * kMiB, "64MB");
    Register("floor/" + oneLine.label, Floor, oneLine);
    Register("read/" + oneLine.label, ReadOnly, oneLine);
    Register(compared("poll_bottom", oneLine, 2.0), Poll, oneLine, Offset::Bottom);
    const BenchFile emptyLines = PrepareFile(FileShape::EmptyLines, 8'000'000, "4M");
    Register("floor/" + emptyLines.label, Floor, emptyLines);
    Register("read/" + emptyLines.label, ReadOnly, emptyLines);
    Register(compared("poll_bottom", emptyLines, 2.0), Poll, emptyLines, Offset::Bottom);
    Register(compared("poll_top", emptyLines, 2.0), Poll, emptyLines, Offset::Top);
    return comparisons;
}

}  // namespace
}  // namespace varno::bench

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == varno::bench::kLineListMemoryOption) {
        return varno::bench::PrintLineListMemory(argv[2]);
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

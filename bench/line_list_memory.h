// What the message state of one file costs in memory, weighed in a process of its own: in the
// benchmark's process, memory freed by earlier benchmarks and kept by the allocator would
// hide part of it.
#pragma once

#include <cstddef>
#include <string>

namespace varno::bench {

inline constexpr std::size_t kNoPeak = ~std::size_t{0};

struct LineListMemory {
    std::size_t lines = 0;
    std::size_t resident = 0;   // VmRSS after the read, less before it
    std::size_t peak = 0;       // VmHWM during the read, less VmRSS before it; or kNoPeak
    std::size_t allocated = 0;  // what the allocator handed out for it
};

// The options that make the benchmark binary weigh and print the figures: the start-up of a
// board on one file; and a board that read a large file, then that file replaced by a small
// one and polled, so that what was kept of the large file shows.
inline constexpr const char* kLineListMemoryOption = "--line-list-memory";
inline constexpr const char* kMemoryAfterShrinkOption = "--memory-after-shrink";

// Weighs the board on `path` in this process and prints the figures to stdout.
int PrintLineListMemory(const std::string& path);
// The same for a board that read `largePath` and then polled `smallPath` in its place.
int PrintMemoryAfterShrink(const std::string& largePath, const std::string& smallPath);

// Run this very program with one of the options and read back what it printed; throw
// std::runtime_error when that fails.
LineListMemory MeasureLineListInFreshProcess(const std::string& path);
LineListMemory MeasureMemoryAfterShrinkInFreshProcess(const std::string& largePath,
                                                      const std::string& smallPath);

}  // namespace varno::bench

// What the line list of one file costs in memory, weighed in a process of its own: in the
// benchmark's process, memory freed by earlier benchmarks and kept by the allocator would
// hide part of it.
#pragma once

#include <cstddef>
#include <string>

namespace varno::bench {

struct LineListMemory {
    std::size_t lines = 0;
    std::size_t resident = 0;   // VmRSS after the first read, less before it
    std::size_t peak = 0;       // VmHWM during the read, less VmRSS before it
    std::size_t allocated = 0;  // what the allocator handed out for it
};

// The option that makes the benchmark binary weigh one file and print the figures.
inline constexpr const char* kLineListMemoryOption = "--line-list-memory";

// Weighs the line list of `path` in this process and prints the figures to stdout.
int PrintLineListMemory(const std::string& path);

// Runs this very program with kLineListMemoryOption and reads back what it printed; throws
// std::runtime_error when that fails.
LineListMemory MeasureLineListInFreshProcess(const std::string& path);

}  // namespace varno::bench

// This process's memory as the kernel and the allocator see it, to weigh the line list.
#pragma once

#include <cstddef>

namespace varno::bench {

struct ProcessMemory {
    std::size_t resident = 0;   // VmRSS
    std::size_t peak = 0;       // VmHWM
    std::size_t allocated = 0;  // bytes the allocator has handed out (mallinfo2)
};

ProcessMemory CurrentMemory();

// Lowers the recorded peak to what is resident now, so that a later peak is that of the code
// that runs in between.
void ResetPeak();

}  // namespace varno::bench

// Reading /proc/self/status and mallinfo2; the peak is reset through /proc/self/clear_refs.
#include "process_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace varno::bench {

// Gathers resident and peak size from the kernel's status text and heap use from glibc, all in
// bytes.
ProcessMemory CurrentMemory() {
    ProcessMemory memory;
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> kilobytes) {
            memory.resident = kilobytes * 1024;
        } else if (key == "VmHWM:" && status >> kilobytes) {
            memory.peak = kilobytes * 1024;
        }
        // Skips the unit or unused value, so the next word read starts a line.
        status.ignore(1 << 20, '\n');
    }
    const struct mallinfo2 info = mallinfo2();
    // Blocks served by mmap are counted in hblkhd, not in uordblks.
    memory.allocated = info.uordblks + info.hblkhd;
    return memory;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace varno::bench

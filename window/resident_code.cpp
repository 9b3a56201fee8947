// The program's own mappings, from /proc/self/maps, locked or read in.
#include "resident_code.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace varno {
namespace {

std::string ProgramFile() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// Reads one byte a page, which faults each in where the lock was refused.
void ReadIn(char* from, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    madvise(from, bytes, MADV_WILLNEED);
    for (std::size_t at = 0; at < bytes; at += page) {
        [[maybe_unused]] volatile char touched = from[at];
    }
}

}  // namespace

std::size_t KeepCodeResident() {
    const std::string program = ProgramFile();
    std::ifstream maps("/proc/self/maps");
    if (program.empty() || !maps) {
        return 0;
    }
    std::size_t locked = 0;
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset device inode path
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string perms, offset, device, inode, path;
        fields >> std::hex >> start >> dash >> end >> perms >> offset >> device >> inode >> path;
        // Only readable mappings: a guard page locked would fault.
        if (path != program || end <= start || perms.empty() || perms[0] != 'r') {
            continue;
        }
        auto* from = reinterpret_cast<char*>(start);
        const std::size_t bytes = end - start;
        if (mlock(from, bytes) == 0) {
            locked += bytes;
        } else {
            ReadIn(from, bytes);
        }
    }
    return locked;
}

}  // namespace varno

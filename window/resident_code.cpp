// The program's own mappings, from /proc/self/maps, locked or read in.
#include "resident_code.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace varno {
namespace {

std::string ProgramFile() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// Reads one byte a page, which faults each in where the lock was refused. The bytes read may
// lie in a sanitizer's red zones between globals, which no code of the program uses.
[[gnu::no_sanitize_address]] void ReadIn(char* from, std::size_t bytes) {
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
        void* start = nullptr;
        void* end = nullptr;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%p-%p %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) !=
                3 ||
            pathAt == 0) {
            continue;
        }
        auto* from = static_cast<char*>(start);
        auto* to = static_cast<char*>(end);
        // Only readable mappings: a guard page locked would fault.
        if (line.compare(static_cast<std::size_t>(pathAt), std::string::npos, program) != 0 ||
            to <= from || perms[0] != 'r') {
            continue;
        }
        const auto bytes = static_cast<std::size_t>(to - from);
        if (mlock(from, bytes) == 0) {
            locked += bytes;
        }
        // Read in even after a lock that said yes: a sanitizer's runtime answers mlock with
        // success and locks nothing. Where the lock held, this reads pages already in memory.
        ReadIn(from, bytes);
    }
    return locked;
}

}  // namespace varno

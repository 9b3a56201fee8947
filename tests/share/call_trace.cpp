// Timed stand-ins for the core's file calls, and the record of them per desktop.
#include "call_trace.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "posix_calls.h"

namespace varno::trace {
namespace {

struct Call {
    const char* kind;
    long long startNs;
    long long endNs;
    long long value;
};

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string gRoot;
PosixCalls gReal;
// Which desktop each descriptor is open for; a descriptor past the table counts for none.
std::array<std::atomic<int>, 8192> gDesktopOf{};
std::mutex gMutex;
std::vector<std::vector<Call>> gCalls;

std::atomic<int>* SlotOf(int fd) {
    const auto at = static_cast<std::size_t>(fd);
    return fd >= 0 && at < gDesktopOf.size() ? &gDesktopOf[at] : nullptr;
}

int DesktopOf(int fd) {
    const std::atomic<int>* slot = SlotOf(fd);
    return slot != nullptr ? slot->load() : 0;
}

int DesktopOfPath(const char* path) {
    const std::string whole = path;
    const std::string lead = gRoot + "/d";
    if (gRoot.empty() || whole.compare(0, lead.size(), lead) != 0) {
        return 0;
    }
    return std::atoi(whole.c_str() + lead.size());
}

void Note(int desktop, const char* kind, long long start, long long value) {
    const long long end = Now();
    const std::lock_guard lock(gMutex);
    if (gCalls.size() <= static_cast<std::size_t>(desktop)) {
        gCalls.resize(static_cast<std::size_t>(desktop) + 1);
    }
    gCalls[static_cast<std::size_t>(desktop)].push_back({kind, start, end, value});
}

long long Outcome(long long result) {
    return result < 0 ? -errno : result;
}

int Open(const char* path, int flags, mode_t mode) {
    const int desktop = DesktopOfPath(path);
    const long long start = Now();
    const int fd = gReal.open(path, flags, mode);
    const int code = errno;
    if (std::atomic<int>* slot = SlotOf(fd)) {
        *slot = desktop;
    }
    Note(desktop, (flags & O_PATH) != 0 ? "folder" : "open", start, fd < 0 ? -code : fd);
    errno = code;
    return fd;
}

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    const int desktop = DesktopOf(folder);
    const long long start = Now();
    const int fd = gReal.openat(folder, name, flags, mode);
    const int code = errno;
    if (std::atomic<int>* slot = SlotOf(fd)) {
        *slot = desktop;
    }
    Note(desktop, "open", start, fd < 0 ? -code : fd);
    errno = code;
    return fd;
}

ssize_t Read(int fd, void* buffer, size_t count) {
    const long long start = Now();
    const ssize_t got = gReal.read(fd, buffer, count);
    const int code = errno;
    Note(DesktopOf(fd), "read", start, Outcome(got));
    errno = code;
    return got;
}

ssize_t Write(int fd, const void* buffer, size_t count) {
    const long long start = Now();
    const ssize_t put = gReal.write(fd, buffer, count);
    const int code = errno;
    Note(DesktopOf(fd), "write", start, Outcome(put));
    errno = code;
    return put;
}

int Sync(int fd) {
    const long long start = Now();
    const int result = gReal.fsync(fd);
    const int code = errno;
    Note(DesktopOf(fd), "sync", start, Outcome(result));
    errno = code;
    return result;
}

int Close(int fd) {
    const int desktop = DesktopOf(fd);
    // Let go of before the close: a descriptor of that number opened meanwhile is another's.
    if (std::atomic<int>* slot = SlotOf(fd)) {
        *slot = 0;
    }
    const long long start = Now();
    const int result = gReal.close(fd);
    const int code = errno;
    Note(desktop, "close", start, Outcome(result));
    errno = code;
    return result;
}

int Stat(int fd, struct stat* info) {
    const long long start = Now();
    const int result = gReal.fstat(fd, info);
    const int code = errno;
    Note(DesktopOf(fd), "stat", start, result < 0 ? -code : info->st_size);
    errno = code;
    return result;
}

off_t Seek(int fd, off_t offset, int whence) {
    const long long start = Now();
    const off_t at = gReal.lseek(fd, offset, whence);
    const int code = errno;
    Note(DesktopOf(fd), "seek", start, Outcome(at));
    errno = code;
    return at;
}

int Lock(int fd, int command, struct flock* region) {
    const long long start = Now();
    const int result = gReal.lock(fd, command, region);
    const int code = errno;
    if (command == F_OFD_SETLK || command == F_SETLK) {
        Note(DesktopOf(fd), "lock", start, result < 0 ? -code : region->l_type);
    }
    errno = code;
    return result;
}

}  // namespace

void Start(const std::string& root) {
    gRoot = root;
    PosixCalls& calls = Posix();
    gReal = calls;
    calls.open = Open;
    calls.openat = OpenAt;
    calls.read = Read;
    calls.write = Write;
    calls.fsync = Sync;
    calls.close = Close;
    calls.fstat = Stat;
    calls.lseek = Seek;
    calls.lock = Lock;
}

void Print(int desktop, long long fromNs) {
    std::vector<Call> calls;
    {
        const std::lock_guard lock(gMutex);
        if (static_cast<std::size_t>(desktop) < gCalls.size()) {
            calls = gCalls[static_cast<std::size_t>(desktop)];
        }
    }
    std::string lines;
    for (const Call& call : calls) {
        if (call.startNs >= fromNs) {
            lines += "call " + std::to_string(desktop) + " " + call.kind + " " +
                     std::to_string(call.startNs) + " " + std::to_string(call.endNs) + " " +
                     std::to_string(call.value) + "\n";
        }
    }
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace varno::trace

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

#include "system/posix_calls.h"

namespace varno::trace {
namespace {

// Puts timed functions in the place of the core's file calls and keeps what each call took, sorted
// by desktop. Start saves the table behind Posix() and swaps in the functions here; each reads the
// clock, runs the saved call, and hands the times and the result to Note. An open learns its
// desktop from the path or from the folder's descriptor and stores it by descriptor number, where
// the later calls look it up until the close. The functions give errno back as the real call left
// it, since the core goes by it. Print writes out one desktop's records.
struct Call {
    const char* kind;
    long long startNs;
    long long endNs;
    long long value;
};

// Wall-clock time, so that the stamps can be set against the `fromNs` that the caller took from
// the same clock: 2 s and 5 ns give 2000000005.
long long Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string gRoot;
// The table as it was before Start; calling through Posix() here instead would lead each function
// back into itself.
PosixCalls gReal;
// Which desktop each descriptor is open for; a descriptor past the table counts for none.
std::array<std::atomic<int>, 8192> gDesktopOf{};
// Guards gCalls alone: the desktops' threads add to it at the same time. The descriptor table does
// with atomics, and gRoot and gReal are written by Start only.
std::mutex gMutex;
std::vector<std::vector<Call>> gCalls;

// Null for a failed open's -1 and for 8192 and up, so that callers need no range check of their
// own.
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
    // atoi stops at the first character that is no digit: with root "/mnt", "/mnt/d12/case" leaves
    // "12/case" and gives 12, while "/mnt/data" leaves "ata" and gives 0.
    return std::atoi(whole.c_str() + lead.size());
}

void Note(int desktop, const char* kind, long long start, long long value) {
    // Taken before the lock, so that waiting for another desktop's record does not count as time
    // in the call.
    const long long end = Now();
    const std::lock_guard lock(gMutex);
    if (gCalls.size() <= static_cast<std::size_t>(desktop)) {
        gCalls.resize(static_cast<std::size_t>(desktop) + 1);
    }
    gCalls[static_cast<std::size_t>(desktop)].push_back({kind, start, end, value});
}

// Notes an open that began at `start` for `desktop`, and counts what it opened for it.
int Opened(int desktop, const char* kind, long long start, int fd) {
    // Saved first, because Note may allocate and so change errno.
    const int code = errno;
    if (std::atomic<int>* slot = SlotOf(fd)) {
        *slot = desktop;
    }
    Note(desktop, kind, start, fd < 0 ? -code : fd);
    errno = code;
    return fd;
}

int Open(const char* path, int flags, mode_t mode) {
    const long long start = Now();
    return Opened(DesktopOfPath(path), (flags & O_PATH) != 0 ? "folder" : "open", start,
                  gReal.open(path, flags, mode));
}

int OpenAt(int folder, const char* name, int flags, mode_t mode) {
    const long long start = Now();
    return Opened(DesktopOf(folder), "open", start, gReal.openat(folder, name, flags, mode));
}

// Runs `call` on `fd`, notes it for the descriptor's desktop with what `value` makes of its
// result, or -errno where it failed, and leaves errno as the call did.
template <typename Call, typename Value>
auto Timed(int fd, const char* kind, Call call, Value value) {
    const long long start = Now();
    const auto result = call();
    const int code = errno;
    Note(DesktopOf(fd), kind, start, result < 0 ? -code : value(result));
    errno = code;
    return result;
}

long long Itself(long long result) {
    return result;
}

ssize_t Read(int fd, void* buffer, size_t count) {
    return Timed(
        fd, "read", [&] { return gReal.read(fd, buffer, count); }, Itself);
}

ssize_t Write(int fd, const void* buffer, size_t count) {
    return Timed(
        fd, "write", [&] { return gReal.write(fd, buffer, count); }, Itself);
}

int Sync(int fd) {
    return Timed(
        fd, "sync", [&] { return gReal.fsync(fd); }, Itself);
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
    Note(desktop, "close", start, result < 0 ? -code : result);
    errno = code;
    return result;
}

int Stat(int fd, struct stat* info) {
    // The size is read from `info` only after a success, as Timed does not call the second
    // function for a failed call.
    return Timed(
        fd, "stat", [&] { return gReal.fstat(fd, info); },
        [&](int) { return static_cast<long long>(info->st_size); });
}

off_t Seek(int fd, off_t offset, int whence) {
    return Timed(
        fd, "seek", [&] { return gReal.lseek(fd, offset, whence); }, Itself);
}

int Lock(int fd, int command, struct flock* region) {
    const long long start = Now();
    const int result = gReal.lock(fd, command, region);
    const int code = errno;
    // Only calls that set or release a lock are noted, a query is not; the value is the lock type
    // asked for, which tells the taking from the letting go.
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
    // Copied before the table is changed. Start runs once, before other threads make file calls: a
    // second run would save these functions as the real ones, and each would call itself without
    // end.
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
        // The records are copied under the lock and written out after it, so that slow output does
        // not hold up the other desktops' calls.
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

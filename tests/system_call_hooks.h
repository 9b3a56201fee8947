// The system calls that the core's file code goes through, as the tests replace them: a guard
// that puts them back however a test ends (a failed assertion returns early, and the next test
// must not meet a hook that fails its reads), and the failing reads that more than one test
// puts in.
#pragma once

#include <algorithm>
#include <cstddef>

#if defined(_WIN32)
#include "windows_calls.h"
#else
#include <unistd.h>

#include <cerrno>

#include "posix_calls.h"
#endif

namespace varno::testing {

class SystemCallsGuard {
public:
#if defined(_WIN32)
    using Calls = WindowsCalls;
    static Calls& InUse() {
        return Windows();
    }
#else
    using Calls = PosixCalls;
    static Calls& InUse() {
        return Posix();
    }
#endif

    SystemCallsGuard() = default;
    SystemCallsGuard(const SystemCallsGuard&) = delete;
    SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
    ~SystemCallsGuard() {
        Restore();
    }

    // The calls as they were when the guard was made, before it goes: a test that checks the
    // file afterwards reads it through them.
    void Restore() const {
        InUse() = saved_;
    }

private:
    const Calls saved_ = InUse();
};

// How a read fails below: as a file on a share that went away, or a disk that failed.
#if defined(_WIN32)
inline constexpr int kFailedReadCode = ERROR_NETNAME_DELETED;
inline constexpr const char* kFailedReadReason = "файл на сетевом диске стал недоступен";
#else
inline constexpr int kFailedReadCode = EIO;
inline constexpr const char* kFailedReadReason = "ошибка ввода-вывода";
#endif

// From here on the core's reads get `budget` bytes in all, and then each fails.
inline void FailReadsAfter(std::size_t budget) {
    static std::size_t left;
    left = budget;
#if defined(_WIN32)
    Windows().ReadFile = [](HANDLE file, LPVOID into, DWORD room, LPDWORD got,
                            LPOVERLAPPED overlapped) -> BOOL {
        if (left == 0) {
            SetLastError(kFailedReadCode);
            return FALSE;
        }
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(room, left));
        const BOOL read = ::ReadFile(file, into, wanted, got, overlapped);
        left -= *got;
        return read;
    };
#else
    Posix().read = [](int fd, void* into, size_t room) -> ssize_t {
        if (left == 0) {
            errno = kFailedReadCode;
            return -1;
        }
        const ssize_t got = ::read(fd, into, std::min(room, left));
        left -= got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    };
#endif
}

}  // namespace varno::testing

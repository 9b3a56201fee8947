// The system calls that the core's file code goes through, as the tests replace them: a guard
// that puts them back however a test ends (a failed assertion returns early, and the next test
// must not meet a hook that fails its reads), and the failing calls that the tests put in on
// either system.
#pragma once

#include <algorithm>
#include <cstddef>

#if defined(_WIN32)
#include "system/windows_calls.h"
#else
#include <unistd.h>

#include <cerrno>

#include "system/posix_calls.h"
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

// How a call fails below: as a file on a share that went away, or a disk that failed.
#if defined(_WIN32)
inline constexpr int kFailedCallCode = ERROR_NETNAME_DELETED;
inline constexpr const char* kFailedCallReason = "файл на сетевом диске стал недоступен";
#else
inline constexpr int kFailedCallCode = EIO;
inline constexpr const char* kFailedCallReason = "ошибка ввода-вывода";
#endif

// From here on the core's opens of the message file fail, as on a share that stopped answering.
inline void FailOpens() {
#if defined(_WIN32)
    Windows().CreateFileW = [](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                               HANDLE) -> HANDLE {
        SetLastError(kFailedCallCode);
        return INVALID_HANDLE_VALUE;
    };
#else
    Posix().open = [](const char*, int, mode_t) {
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

// From here on the core's reads get `budget` bytes in all, and then each fails.
inline void FailReadsAfter(std::size_t budget) {
    static std::size_t left;
    left = budget;
#if defined(_WIN32)
    Windows().ReadFile = [](HANDLE file, LPVOID into, DWORD room, LPDWORD got,
                            LPOVERLAPPED overlapped) -> BOOL {
        if (left == 0) {
            SetLastError(kFailedCallCode);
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
            errno = kFailedCallCode;
            return -1;
        }
        const ssize_t got = ::read(fd, into, std::min(room, left));
        left -= got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    };
#endif
}

// From here on the core's syncs of what it wrote fail.
inline void FailSyncs() {
#if defined(_WIN32)
    Windows().FlushFileBuffers = [](HANDLE) -> BOOL {
        SetLastError(kFailedCallCode);
        return FALSE;
    };
#else
    Posix().fsync = [](int) {
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

// From here on the core's closes fail, once the file is closed all the same: on a share a
// close can report a write that the server refused late.
inline void FailCloses() {
#if defined(_WIN32)
    Windows().CloseHandle = [](HANDLE handle) -> BOOL {
        ::CloseHandle(handle);
        SetLastError(kFailedCallCode);
        return FALSE;
    };
#else
    Posix().close = [](int fd) {
        ::close(fd);
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

// From here on the core cannot cut the file back: the take-back of a failed post fails.
inline void FailCutBacks() {
#if defined(_WIN32)
    Windows().SetEndOfFile = [](HANDLE) -> BOOL {
        SetLastError(kFailedCallCode);
        return FALSE;
    };
#else
    Posix().ftruncate = [](int, off_t) {
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

// From here on the core cannot ask where the file ends.
inline void FailEndQueries() {
#if defined(_WIN32)
    Windows().GetFileSizeEx = [](HANDLE, PLARGE_INTEGER) -> BOOL {
        SetLastError(kFailedCallCode);
        return FALSE;
    };
#else
    Posix().lseek = [](int, off_t, int) -> off_t {
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

// From here on the core's reads cannot go to a place in the file; asking where it ends still
// works.
inline void FailSeeks() {
#if defined(_WIN32)
    Windows().SetFilePointerEx = [](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) -> BOOL {
        SetLastError(kFailedCallCode);
        return FALSE;
    };
#else
    Posix().lseek = [](int fd, off_t offset, int whence) -> off_t {
        if (whence == SEEK_END) {
            return ::lseek(fd, offset, whence);
        }
        errno = kFailedCallCode;
        return -1;
    };
#endif
}

}  // namespace varno::testing

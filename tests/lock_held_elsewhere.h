// The lock that another copy of the program holds on the message file, or its place in the line
// of waiting posts, taken through an open of the file of its own, with the system's own call,
// past any hook a test put in the core's.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "system/utf16_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "file/lock_region.h"

namespace varno::testing {

class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::string& path, std::int64_t offset = kLockOffset)
        : offset_(offset) {
#if defined(_WIN32)
        file_ = CreateFileW(WidenUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED region = LockRegion(offset_);
        held_ = file_ != INVALID_HANDLE_VALUE &&
                ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &region) != FALSE;
#else
        fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        struct flock region = LockRegion(F_WRLCK, offset_);
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &region) == 0;
#endif
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
    // Lets go of the lock, as the other copy does when its post is in.
    ~LockHeldElsewhere() {
#if defined(_WIN32)
        if (held_) {
            OVERLAPPED region = LockRegion(offset_);
            ::UnlockFileEx(file_, 0, 1, 0, &region);
        }
        if (file_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file_);
        }
#else
        if (fd_ >= 0) {
            close(fd_);  // the lock goes with the last descriptor of its open
        }
#endif
    }

    bool Held() const {
        return held_;
    }

private:
    std::int64_t offset_;
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

}  // namespace varno::testing

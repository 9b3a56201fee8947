// The bytes a post locks, in the form each system's lock call takes: the append locks them
// there, and the tests take them or look at them as another copy would.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include <cstdint>

namespace varno {

// The byte that a post locks, the same on every system, so that copies on both kinds of
// machine exclude each other on a shared folder. It lies far beyond any real end of the file,
// never on its data, because on an SMB share a lock on the data bytes makes other copies'
// reads fail. Only our own copies take it.
inline constexpr std::int64_t kLockOffset = std::int64_t{1} << 40;
// The line of posts that wait for the lock: the bytes after it, one for each waiting post,
// which holds its own alone while it waits. A post that finds any of them held lines up behind
// those posts instead of taking the lock from under one that has waited longer. A byte each,
// and not one byte held shared by all, because a post's descriptor is open for writing only, and
// a shared lock needs one open for reading.
inline constexpr std::int64_t kWaitOffset = kLockOffset + 1;
inline constexpr std::int64_t kWaitPlaces = 64;

#if defined(_WIN32)
inline OVERLAPPED LockRegion(std::int64_t offset = kLockOffset) {
    OVERLAPPED region{};
    region.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    region.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return region;
}
#else
inline struct flock LockRegion(short type = F_WRLCK, std::int64_t offset = kLockOffset,
                               std::int64_t length = 1) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    return region;
}
#endif

}  // namespace varno

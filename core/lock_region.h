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
// The byte beside it, which every post that waits for the lock holds shared while it waits: a
// post that finds it held lines up behind them instead of taking the lock from under a post
// that has waited longer.
inline constexpr std::int64_t kWaitOffset = kLockOffset + 1;

#if defined(_WIN32)
inline OVERLAPPED LockRegion(std::int64_t offset = kLockOffset) {
    OVERLAPPED region{};
    region.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    region.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return region;
}
#else
inline struct flock LockRegion(short type = F_WRLCK, std::int64_t offset = kLockOffset) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = 1;
    return region;
}
#endif

}  // namespace varno

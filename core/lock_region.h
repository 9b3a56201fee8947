// The byte a post locks, in the form each system's lock call takes: the append locks it there,
// and the tests take it or look at it as another copy would.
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

#if defined(_WIN32)
inline OVERLAPPED LockRegion() {
    OVERLAPPED region{};
    region.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
    region.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
    return region;
}
#else
inline struct flock LockRegion(short type = F_WRLCK) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(kLockOffset);
    region.l_len = 1;
    return region;
}
#endif

}  // namespace varno

// Windows error codes that the core uses but not every set of system headers defines.
#pragma once

namespace varno {

// "An operation is not supported on a directory": what the core reports when a folder stands
// where the message file should be, since the system itself then says only "access denied".
inline constexpr int kErrorDirectoryNotSupported = 336;

inline constexpr int kErrorDiskQuotaExceeded = 1295;

}  // namespace varno

// The FUSE mount that holds an open folder or file, from /proc/self/mountinfo and stat().
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>

#include "mount_table.h"

namespace varno {

// Read to the end through iterators, since files under /proc give no useful size beforehand. A
// table that does not open yields an empty string.
std::string MountTableNow() {
    std::ifstream table("/proc/self/mountinfo");
    return {std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
}

std::optional<FuseMount> FuseMountHolding(int place) {
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    struct statfs system {};
    struct stat info {};
    // The file system's type is compared before the table is read, so a place outside FUSE costs
    // one call.
    if (fstatfs(place, &system) != 0 || system.f_type != kFuse || fstat(place, &info) != 0) {
        return std::nullopt;
    }
    const std::string mounts = MountTableNow();
    const auto deviceOf = [](const std::string& folder) -> std::optional<Device> {
        struct stat there {};
        if (stat(folder.c_str(), &there) != 0) {
            return std::nullopt;
        }
        return Device{major(there.st_dev), minor(there.st_dev)};
    };
    const Device device{major(info.st_dev), minor(info.st_dev)};
    // Both answers come from the same text and device, so a mount made meanwhile cannot set them
    // at odds.
    return FuseMount{FuseLocksReachEveryCopy(mounts, device, deviceOf),
                     MountOf(mounts, device).value_or(Mount{})};
}

}  // namespace varno

// Which kind of file system a folder lies on, read from the system's table of mounts, and
// on which kinds the lock keeps the posts of every machine apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varno {

struct Device {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
};

struct Mount {
    std::string type;    // "ext4", "cifs", "fuse", "fuse.sshfs"...
    std::string source;  // what was mounted: "/dev/vda", "//server/chat", a FUSE layer's folder
};

// The mount of `device` in the text of /proc/self/mountinfo; nothing where no mount has it.
std::optional<Mount> MountOf(std::string_view mountinfo, Device device);

// The device that holds a folder, as the system says it now; nothing where it cannot.
using DeviceOfFolder = std::function<std::optional<Device>(const std::string& folder)>;

// Whether the byte-range locks taken on the FUSE mount of `device` are seen by every copy that
// posts into it. A FUSE program keeps the locks in this machine's kernel: that is enough for
// a layer over this machine's own disks (bindfs, mergerfs over local folders; FUSE drivers of
// a disk), where only this machine's copies post; a network client built on FUSE, a layer over
// a network share, or a layer whose folders cannot be told (a program that does not name
// them) lets posts from two machines overwrite each other.
bool FuseLocksReachEveryCopy(std::string_view mountinfo, Device device,
                             const DeviceOfFolder& deviceOf);

#if !defined(_WIN32)
// The text of /proc/self/mountinfo as it is now: read from this machine alone, whatever the
// mounts are, never from a server.
std::string MountTableNow();

struct FuseMount {
    bool locksReachEveryCopy = false;
    Mount mount;  // empty where the table has no mount of its device
};

// The FUSE mount that holds `place` (an open folder or file), as this machine's table of mounts
// and its folders say now; nothing where `place` is not on FUSE or the system cannot tell.
std::optional<FuseMount> FuseMountHolding(int place);
#endif

}  // namespace varno

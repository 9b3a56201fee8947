// Which kind of file system a folder lies on, read from the system's table of mounts, and
// which kinds cannot keep two machines' posts apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varno {

// The type ("ext4", "cifs", "fuse.sshfs"...) of the mount whose device is `major:minor`, in
// the text of /proc/self/mountinfo; empty where no mount has that device.
std::string MountType(std::string_view mountinfo, std::uint64_t major, std::uint64_t minor);

// Network clients that run as FUSE programs take byte-range locks on this machine only, and
// append at the size they cached: posts from two machines would overwrite each other there.
bool LocksStayOnThisMachine(std::string_view mountType);

}  // namespace varno

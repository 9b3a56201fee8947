// Which kind of file system a folder lies on, read from the system's table of mounts, and
// on which kinds the lock keeps the posts of every machine apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno {

struct Device {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
};

struct Mount {
    std::string type;     // "ext4", "cifs", "overlay", "fuse", "fuse.sshfs"...
    std::string source;   // what was mounted, as its program or mount(8) named it
    std::string point;    // where it is mounted
    std::string options;  // the file system's own options, as the kernel shows them
};

// The mount of `device` in the text of /proc/self/mountinfo; nothing where no mount has it.
std::optional<Mount> MountOf(std::string_view mountinfo, Device device);

// The device of the mount whose ID is `id` in the same text; nothing where no mount has it.
std::optional<Device> DeviceOfMount(std::string_view mountinfo, std::uint64_t id);

// The folders a kernel overlay mount lies over, lower and upper, from its options; nothing
// where they name none.
std::optional<std::vector<std::string>> OverlayLayers(std::string_view options);

// Whether a mount of `type` is a FUSE or an overlay one: a layer over other file systems, or a
// program's own.
bool IsLayered(std::string_view type);

// The device that holds a folder, as the system says it now; nothing where it cannot.
using DeviceOfFolder = std::function<std::optional<Device>(const std::string& folder)>;
// The devices under a FUSE layer, as the kernel's records of the program that serves it show
// them; nothing where they cannot be told.
using DevicesUnderFuse =
    std::function<std::optional<std::vector<Device>>(Device device, const Mount& mount)>;

// Whether every copy that posts into the FUSE or overlay mount of `device` sees the file and
// the locks the others see. A FUSE program keeps the locks in this machine's kernel, and an
// overlay keeps them, and each file written, on its own mount: that is enough for a layer over
// this machine's own disks (bindfs, mergerfs over local folders, fuse-overlayfs or overlayfs
// over local layers; FUSE drivers of a disk), where only this machine's copies post. A network
// client built on FUSE, a layer with anything of a network share under it, or a layer whose
// folders the kernel's records cannot show (whatever its program names itself) lets posts from
// two machines overwrite each other, or keeps them on one.
bool LayerReachesEveryCopy(std::string_view mountinfo, Device device,
                           const DeviceOfFolder& deviceOf, const DevicesUnderFuse& underFuse);

#if !defined(_WIN32)
// The text of /proc/self/mountinfo as it is now, read from this machine alone, never from a
// server; nothing where it cannot be read.
std::optional<std::string> MountTableNow();

struct LayeredMount {
    bool overlay = false;  // a kernel overlay mount, not a FUSE one
    bool reachesEveryCopy = false;
    Mount mount;  // empty where the table has no mount of its device
};

// The FUSE or overlay mount that holds `place` (an open folder or file), as this machine's table
// of mounts and the kernel's records of its programs say now; nothing where `place` is on
// neither. The table decides, not the kind the file system gives itself, and only where the
// table cannot be read does that kind.
std::optional<LayeredMount> LayeredMountHolding(int place);
#endif

}  // namespace varno

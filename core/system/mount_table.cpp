// Which kind of file system a folder lies on, and on which kinds the lock keeps posts apart.
#include "system/mount_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace varno {
namespace {

// The next field of a line, fields being separated by single spaces.
std::string_view NextField(std::string_view& line) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    return field;
}

// A field of decimal digits alone, as a number.
std::optional<std::uint64_t> NumberIn(std::string_view field) {
    std::uint64_t number = 0;
    const auto read = std::from_chars(field.data(), field.data() + field.size(), number);
    if (read.ec != std::errc{} || read.ptr != field.data() + field.size()) {
        return std::nullopt;
    }
    return number;
}

// A "major:minor" field.
std::optional<Device> DeviceIn(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> major = NumberIn(field.substr(0, colon));
    const std::optional<std::uint64_t> minor = NumberIn(field.substr(colon + 1));
    if (!major || !minor) {
        return std::nullopt;
    }
    return Device{*major, *minor};
}

bool IsDevice(std::string_view field, Device device) {
    const std::optional<Device> got = DeviceIn(field);
    return got && got->major == device.major && got->minor == device.minor;
}

// The kernel writes a space, a tab, a line end and a backslash in a field as \ and three octal
// digits.
std::string Unescaped(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto octal = [&](std::size_t i) { return field[i] >= '0' && field[i] <= '7'; };
        if (field[at] == '\\' && at + 3 < field.size() && octal(at + 1) && octal(at + 2) &&
            octal(at + 3)) {
            text.push_back(static_cast<char>((field[at + 1] - '0') * 64 +
                                             (field[at + 2] - '0') * 8 + (field[at + 3] - '0')));
            at += 3;
        } else {
            text.push_back(field[at]);
        }
    }
    return text;
}

bool IsFuse(std::string_view type) {
    return type == "fuse" || type.starts_with("fuse.");
}

// File systems of this machine's own disks and memory, whose locks the kernel keeps for every
// program on it.
bool IsLocalDisk(std::string_view type) {
    constexpr std::array<std::string_view, 16> kLocal = {
        "ext2", "ext3",  "ext4", "xfs",   "btrfs", "f2fs",   "jfs",   "reiserfs",
        "zfs",  "tmpfs", "vfat", "exfat", "ntfs3", "nilfs2", "ramfs", "bcachefs",
    };
    return std::ranges::find(kLocal, type) != kLocal.end();
}

// Seen here: smbnetfs; GNOME's file manager mounts shares through gvfsd-fuse, built the same
// way. The others reach their servers without any byte-range lock at all. Named so that a
// layer over one of them, or one given such a type, is never taken for a local one.
bool IsNetworkClient(std::string_view type) {
    constexpr std::array<std::string_view, 7> kClients = {
        "fuse.smbnetfs", "fuse.gvfsd-fuse", "fuse.sshfs",   "fuse.rclone",
        "fuse.s3fs",     "fuse.curlftpfs",  "fuse.fusesmb",
    };
    return std::ranges::find(kClients, type) != kClients.end();
}

// Layers over layers are followed this far, and no further: a loop of them would go on.
constexpr int kDeepestLayer = 4;

bool LocalAllTheWayDown(std::string_view mountinfo, Device device, const DeviceOfFolder& deviceOf,
                        const DevicesUnderFuse& underFuse, int depth) {
    const std::optional<Mount> mount = MountOf(mountinfo, device);
    if (!mount || IsNetworkClient(mount->type)) {
        return false;
    }
    if (mount->type == "fuseblk") {
        return true;  // a FUSE driver of a block device the kernel opened: a disk of this machine's
    }
    const bool overlay = mount->type == "overlay";
    if (!overlay && !IsFuse(mount->type)) {
        return IsLocalDisk(mount->type);
    }
    if (depth == kDeepestLayer) {
        return false;
    }
    std::optional<std::vector<Device>> below;
    if (overlay) {
        const std::optional<std::vector<std::string>> folders = OverlayLayers(mount->options);
        if (folders) {
            below.emplace();
            for (const std::string& folder : *folders) {
                const std::optional<Device> holder = deviceOf(folder);
                if (!holder) {
                    return false;
                }
                below->push_back(*holder);
            }
        }
    } else {
        below = underFuse(device, *mount);
    }
    if (!below || below->empty()) {
        return false;
    }
    return std::ranges::all_of(*below, [&](Device layer) {
        return LocalAllTheWayDown(mountinfo, layer, deviceOf, underFuse, depth + 1);
    });
}

}  // namespace

std::optional<Mount> MountOf(std::string_view mountinfo, Device device) {
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        // ID, parent ID, major:minor, root, mount point, options, optional fields, "-", type,
        // source, the file system's options.
        NextField(line);
        NextField(line);
        if (!IsDevice(NextField(line), device)) {
            continue;
        }
        NextField(line);
        const std::string_view point = NextField(line);
        while (!line.empty() && NextField(line) != "-") {
        }
        if (!line.empty()) {
            Mount mount;
            mount.point = Unescaped(point);
            mount.type = Unescaped(NextField(line));
            mount.source = Unescaped(NextField(line));
            mount.options = NextField(line);
            return mount;
        }
    }
    return std::nullopt;
}

std::optional<Device> DeviceOfMount(std::string_view mountinfo, std::uint64_t id) {
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        if (NumberIn(NextField(line)) == id) {
            NextField(line);
            return DeviceIn(NextField(line));
        }
    }
    return std::nullopt;
}

// The kernel shows each option once, its commas, spaces and backslashes in a folder's name
// written as \ and three octal digits, and a colon inside a lower folder's name as "\:"; the
// layers set one by one (lowerdir+, datadir+) each have an option of their own.
std::optional<std::vector<std::string>> OverlayLayers(std::string_view options) {
    std::vector<std::string> folders;
    bool lower = false;
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
        const std::size_t equals = option.find('=');
        const std::string_view key = option.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1);
        if (key == "upperdir" || key == "lowerdir+" || key == "datadir+") {
            folders.push_back(Unescaped(value));
            lower = lower || key != "upperdir";
        } else if (key == "lowerdir") {
            std::string folder;
            for (std::size_t at = 0; at <= value.size(); ++at) {
                if (at == value.size() || value[at] == ':') {
                    folders.push_back(Unescaped(folder));
                    folder.clear();
                } else if (value[at] == '\\' && at + 1 < value.size() && value[at + 1] == ':') {
                    folder.push_back(value[++at]);
                } else {
                    folder.push_back(value[at]);
                }
            }
            lower = true;
        }
    }
    if (!lower) {
        return std::nullopt;
    }
    return folders;
}

bool IsLayered(std::string_view type) {
    return IsFuse(type) || type == "fuseblk" || type == "overlay";
}

bool LayerReachesEveryCopy(std::string_view mountinfo, Device device,
                           const DeviceOfFolder& deviceOf, const DevicesUnderFuse& underFuse) {
    return LocalAllTheWayDown(mountinfo, device, deviceOf, underFuse, 0);
}

}  // namespace varno

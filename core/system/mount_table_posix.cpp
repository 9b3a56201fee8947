// The FUSE or overlay mount that holds an open folder or file, from /proc/self/mountinfo, and
// what a FUSE layer lies over, from the kernel's records of the program that serves it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/mount_table.h"
#include "system/posix_calls.h"

namespace varno {
namespace {

// The whole of a small file of the kernel's; nothing where it cannot be read.
std::optional<std::string> TextOf(const std::string& path) {
    const int file = Posix().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (file < 0) {
        return std::nullopt;
    }
    std::optional<std::string> text(std::in_place);
    char piece[4096];
    for (ssize_t got = 1; got > 0;) {
        got = Posix().read(file, piece, sizeof piece);
        if (got < 0) {
            text.reset();
        } else {
            text->append(piece, static_cast<std::size_t>(got));
        }
    }
    Posix().close(file);
    return text;
}

std::optional<std::string> LinkOf(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = Posix().readlinkat(AT_FDCWD, path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<Device> DeviceAt(const std::string& path) {
    struct stat there {};
    if (Posix().stat(path.c_str(), &there) != 0) {
        return std::nullopt;
    }
    return Device{major(there.st_dev), minor(there.st_dev)};
}

// The numbers in a folder of /proc: its processes, or a process's descriptors.
std::vector<std::string> NumbersIn(const std::string& folder) {
    std::vector<std::string> numbers;
    DIR* listing = Posix().opendir(folder.c_str());
    if (listing == nullptr) {
        return numbers;
    }
    while (const dirent* entry = Posix().readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
            numbers.emplace_back(name);
        }
    }
    Posix().closedir(listing);
    return numbers;
}

// The process that serves the FUSE connection `connection`: the one holding /dev/fuse open with
// that connection, as the kernel writes in the descriptor's fdinfo (Linux 5.x and later). Only
// processes whose descriptors this user may see are found: another user's are not.
std::optional<std::string> ServerOf(std::uint64_t connection) {
    const std::string wanted = "fuse_connection:\t" + std::to_string(connection) + "\n";
    for (const std::string& process : NumbersIn("/proc")) {
        const std::string base = "/proc/" + process;
        for (const std::string& fd : NumbersIn(base + "/fd")) {
            std::string path = base;
            if (LinkOf(path.append("/fd/").append(fd)) != "/dev/fuse") {
                continue;
            }
            path = base;
            const std::optional<std::string> info = TextOf(path.append("/fdinfo/").append(fd));
            if (info && info->find(wanted) != std::string::npos) {
                return base;
            }
        }
    }
    return std::nullopt;
}

// The layer programs whose folders the rule can tell, by the program file the kernel runs for
// them (root's, where no user could have put another program under its name): bindfs and
// fuse-overlayfs hold each folder they lie over open, mergerfs names its branches to whoever
// asks its control file.
enum class Layer { HoldsItsFolders, NamesItsBranches };

std::optional<Layer> LayerProgram(const std::string& server) {
    struct stat program {};
    const std::optional<std::string> path = LinkOf(server + "/exe");
    if (!path || Posix().stat((server + "/exe").c_str(), &program) != 0 || program.st_uid != 0 ||
        (program.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    const std::string_view name = std::string_view(*path).substr(path->rfind('/') + 1);
    if (name == "bindfs" || name == "fuse-overlayfs") {
        return Layer::HoldsItsFolders;
    }
    if (name == "mergerfs") {
        return Layer::NamesItsBranches;
    }
    return std::nullopt;
}

// The ID of the mount that holds `fd`, as the kernel writes it in the descriptor's fdinfo.
std::optional<std::uint64_t> MountIdOf(int fd) {
    const std::optional<std::string> info = TextOf("/proc/self/fdinfo/" + std::to_string(fd));
    constexpr std::string_view kField = "mnt_id:";
    const std::size_t at = info ? info->find(kField) : std::string::npos;
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t from = info->find_first_not_of(" \t", at + kField.size());
    std::uint64_t id = 0;
    if (from == std::string::npos ||
        std::from_chars(info->data() + from, info->data() + info->size(), id).ec != std::errc{}) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::vector<Device>> DevicesUnder(const Mount& mount, Device device,
                                                const DeviceOfFolder& deviceOf) {
    const std::optional<std::string> server =
        device.major == 0 ? ServerOf(device.minor) : std::nullopt;
    const std::optional<Layer> layer = server ? LayerProgram(*server) : std::nullopt;
    if (!layer) {
        return std::nullopt;
    }
    std::vector<Device> below;
    if (*layer == Layer::HoldsItsFolders) {
        for (const std::string& fd : NumbersIn(*server + "/fd")) {
            struct stat held {};
            const std::string path = *server + "/fd/" + fd;
            if (Posix().stat(path.c_str(), &held) == 0 && S_ISDIR(held.st_mode)) {
                below.push_back(Device{major(held.st_dev), minor(held.st_dev)});
            }
        }
        return below;
    }
    std::array<char, 8192> branches{};
    const std::string control = mount.point + "/.mergerfs";
    const ssize_t length = Posix().getxattr(control.c_str(), "user.mergerfs.srcmounts",
                                            branches.data(), branches.size());
    if (length <= 0 || static_cast<std::size_t>(length) == branches.size()) {
        return std::nullopt;
    }
    std::string_view folders(branches.data(), static_cast<std::size_t>(length));
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::optional<Device> holder = deviceOf(std::string(folders.substr(0, colon)));
        if (!holder) {
            return std::nullopt;
        }
        below.push_back(*holder);
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    }
    return below;
}

}  // namespace

std::optional<std::string> MountTableNow() {
    // Past the system-call seam: this is no read of the message file, and a test that counts
    // what a post reads counts the file's bytes.
    std::ifstream table("/proc/self/mountinfo");
    if (!table) {
        return std::nullopt;
    }
    return std::string{std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
}

std::optional<LayeredMount> LayeredMountHolding(int place) {
    constexpr decltype(statfs::f_type) kFuse = 0x65735546;
    constexpr decltype(statfs::f_type) kOverlay = 0x794c7630;
    struct stat info {};
    if (Posix().fstat(place, &info) != 0) {
        return std::nullopt;
    }
    Device device{major(info.st_dev), minor(info.st_dev)};
    const std::optional<std::string> mounts = TextOf("/proc/self/mountinfo");
    std::optional<Mount> mount = mounts ? MountOf(*mounts, device) : std::nullopt;
    if (mounts && !mount) {
        // An overlay whose layers lie on more than one file system gives each file a device
        // number of its own, which no mount has: the mount is found by its ID instead.
        const std::optional<std::uint64_t> id = MountIdOf(place);
        if (const std::optional<Device> mounted = id ? DeviceOfMount(*mounts, *id) : std::nullopt) {
            device = *mounted;
            mount = MountOf(*mounts, device);
        }
    }
    LayeredMount layered;
    if (mount) {
        if (!IsLayered(mount->type)) {
            return std::nullopt;
        }
        layered.overlay = mount->type == "overlay";
        layered.mount = *mount;
        const DeviceOfFolder deviceOf = [](const std::string& folder) { return DeviceAt(folder); };
        layered.reachesEveryCopy = LayerReachesEveryCopy(
            *mounts, device, deviceOf,
            [&](Device fuse, const Mount& each) { return DevicesUnder(each, fuse, deviceOf); });
        return layered;
    }
    // Without the table, a layer that says it is one is refused, since nothing can be told of it.
    struct statfs system {};
    if (Posix().fstatfs(place, &system) != 0 ||
        (system.f_type != kFuse && system.f_type != kOverlay)) {
        return std::nullopt;
    }
    layered.overlay = system.f_type == kOverlay;
    return layered;
}

}  // namespace varno

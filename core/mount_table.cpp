// Which kind of file system a folder lies on, and which kinds cannot keep posts apart.
#include "mount_table.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace varno {
namespace {

// The next field of a line, fields being separated by single spaces.
std::string_view NextField(std::string_view& line) {
    const std::size_t space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    return field;
}

bool IsDevice(std::string_view field, std::uint64_t major, std::uint64_t minor) {
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::uint64_t gotMajor = 0;
    std::uint64_t gotMinor = 0;
    const auto first = std::from_chars(field.data(), field.data() + colon, gotMajor);
    const auto second =
        std::from_chars(field.data() + colon + 1, field.data() + field.size(), gotMinor);
    return first.ec == std::errc{} && first.ptr == field.data() + colon &&
           second.ec == std::errc{} && second.ptr == field.data() + field.size() &&
           gotMajor == major && gotMinor == minor;
}

}  // namespace

std::string MountType(std::string_view mountinfo, std::uint64_t major, std::uint64_t minor) {
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        // ID, parent ID, major:minor, root, mount point, options, optional fields, "-", type.
        NextField(line);
        NextField(line);
        if (!IsDevice(NextField(line), major, minor)) {
            continue;
        }
        while (!line.empty() && NextField(line) != "-") {
        }
        if (!line.empty()) {
            return std::string(NextField(line));
        }
    }
    return {};
}

bool LocksStayOnThisMachine(std::string_view mountType) {
    // Seen here: smbnetfs; GNOME's file manager mounts shares through gvfsd-fuse, built the
    // same way. The others reach their servers without any byte-range lock at all.
    constexpr std::array<std::string_view, 7> kClients = {
        "fuse.smbnetfs", "fuse.gvfsd-fuse", "fuse.sshfs",   "fuse.rclone",
        "fuse.s3fs",     "fuse.curlftpfs",  "fuse.fusesmb",
    };
    return std::ranges::find(kClients, mountType) != kClients.end();
}

}  // namespace varno

// The mount of a folder found in the system's table of mounts, and the kinds of mount where
// posts from two machines cannot be kept apart.
#include "mount_table.h"

#include <gtest/gtest.h>

namespace varno {
namespace {

// Lines as /proc/self/mountinfo has them: optional fields of any number before the "-".
constexpr std::string_view kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "41 22 0:35 / /srv/chat rw,nosuid shared:20 master:3 - cifs //server/chat rw,vers=3.0\n"
    "46 22 0:41 / /home/anna/Общее rw,nosuid,nodev - fuse.smbnetfs smbnetfs rw,user_id=1000\n"
    "47 22 0:410 / /mnt/x rw - fuse.sshfs anna@host: rw\n"
    "48 22 0:42 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "49 22 0:43 / /broken rw";  // cut short, without a type and without a final line end

TEST(MountTableTest, FindsTheTypeOfTheMountWithTheDevice) {
    struct Case {
        std::uint64_t major;
        std::uint64_t minor;
        std::string_view type;
    };
    constexpr Case kCases[] = {
        {254, 0, "ext4"}, {0, 35, "cifs"}, {0, 41, "fuse.smbnetfs"},   {0, 410, "fuse.sshfs"},
        {0, 4, ""},       {0, 43, ""},     {0, 42, "fuse.gvfsd-fuse"}, {25, 40, ""},
    };
    for (const Case& each : kCases) {
        EXPECT_EQ(MountType(kMountInfo, each.major, each.minor), each.type)
            << each.major << ":" << each.minor;
    }
    EXPECT_EQ(MountType("", 0, 41), "");
}

TEST(MountTableTest, OnlyNetworkClientsThatKeepLocksHereAreRefused) {
    for (const std::string_view type : {"fuse.smbnetfs", "fuse.gvfsd-fuse", "fuse.sshfs"}) {
        EXPECT_TRUE(LocksStayOnThisMachine(type)) << type;
    }
    // Kernel clients hand the lock to the server; a local FUSE file system has only this
    // machine's copies to keep apart.
    for (const std::string_view type : {"cifs", "smb3", "nfs", "nfs4", "ext4", "fuse.bindfs",
                                        "fuseblk", "fuse", "fuse.smbnetfsx", ""}) {
        EXPECT_FALSE(LocksStayOnThisMachine(type)) << type;
    }
}

}  // namespace
}  // namespace varno

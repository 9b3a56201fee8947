// The mount of a folder found in the system's table of mounts, and the FUSE mounts where posts
// from two machines cannot be kept apart.
#include "mount_table.h"

#include <gtest/gtest.h>

#include <map>

namespace varno {
namespace {

// Lines as /proc/self/mountinfo has them: optional fields of any number before the "-", and
// spaces in a field written as \040.
constexpr std::string_view kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "41 22 0:35 / /srv/chat rw,nosuid shared:20 master:3 - cifs //server/chat rw,vers=3.0\n"
    "42 22 0:36 / /net rw - nfs4 server:/ rw,vers=4.1\n"
    "46 22 0:41 / /home/anna/Общее rw,nosuid,nodev - fuse.smbnetfs smbnetfs rw,user_id=1000\n"
    "47 22 0:410 / /mnt/x rw - fuse.sshfs anna@host: rw\n"
    "48 22 0:42 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "50 22 0:50 / /mnt/local rw,nosuid - fuse /srv/backing rw,user_id=0,allow_other\n"
    "51 22 0:51 / /mnt/over-smb rw - fuse /srv/chat/sub rw\n"
    "52 22 0:52 / /mnt/over-nfs rw - fuse /net/chat rw\n"
    "53 22 0:53 / /mnt/pool rw - fuse.mergerfs /disk1:/disk2 rw\n"
    "54 22 0:54 / /mnt/mixed rw - fuse.mergerfs /disk1:/srv/chat rw\n"
    "55 22 0:55 / /mnt/ovl rw - fuse.fuse-overlayfs fuse-overlayfs rw\n"
    "56 22 8:17 / /media/usb rw - fuseblk /dev/sdb1 rw\n"
    "57 22 0:57 / /mnt/my\\040chat rw - fuse /srv/my\\040backing rw\n"
    "58 22 0:58 / /mnt/loop rw - fuse /mnt/loop rw\n"
    "59 22 0:59 / /mnt/gone rw - fuse /srv/gone rw\n"
    "60 22 0:60 / /mnt/over-layer rw - fuse /mnt/local/sub rw\n"
    "61 22 0:61 / /mnt/named rw - fuse.smbnetfs /srv/backing rw\n"
    "62 22 0:62 / /mnt/relative rw - fuse backing rw\n"
    "49 22 0:43 / /broken rw";  // cut short, without a type and without a final line end

TEST(MountTableTest, FindsTheTypeAndSourceOfTheMountWithTheDevice) {
    struct Case {
        Device device;
        std::string_view type;
        std::string_view source;
    };
    const Case kCases[] = {
        {{254, 0}, "ext4", "/dev/vda"},         {{0, 35}, "cifs", "//server/chat"},
        {{0, 41}, "fuse.smbnetfs", "smbnetfs"}, {{0, 410}, "fuse.sshfs", "anna@host:"},
        {{0, 57}, "fuse", "/srv/my backing"},
    };
    for (const Case& each : kCases) {
        const std::optional<Mount> mount = MountOf(kMountInfo, each.device);
        ASSERT_TRUE(mount) << each.device.major << ":" << each.device.minor;
        EXPECT_EQ(mount->type, each.type);
        EXPECT_EQ(mount->source, each.source);
    }
    for (const Device missing : {Device{0, 4}, Device{0, 43}, Device{25, 40}}) {
        EXPECT_FALSE(MountOf(kMountInfo, missing)) << missing.major << ":" << missing.minor;
    }
    EXPECT_FALSE(MountOf("", Device{0, 41}));
}

// Only a FUSE layer over this machine's own disks, all the way down, is taken to keep its
// locks where every copy sees them.
TEST(MountTableTest, FuseLocksCountOnlyOverThisMachinesOwnDisks) {
    // Where each folder that a layer names lies, as stat() would say.
    const std::map<std::string, Device> kFolders = {
        {"/srv/backing", {254, 0}},    {"/srv/chat/sub", {0, 35}}, {"/net/chat", {0, 36}},
        {"/disk1", {254, 0}},          {"/disk2", {254, 0}},       {"/srv/chat", {0, 35}},
        {"/srv/my backing", {254, 0}}, {"/mnt/loop", {0, 58}},     {"/mnt/local/sub", {0, 50}},
    };
    const DeviceOfFolder deviceOf = [&](const std::string& folder) -> std::optional<Device> {
        const auto found = kFolders.find(folder);
        return found == kFolders.end() ? std::nullopt : std::optional<Device>(found->second);
    };
    struct Case {
        const char* name;
        Device device;
        bool reachEveryCopy;
    };
    const Case kCases[] = {
        {"bindfs over a local disk", {0, 50}, true},
        {"bindfs over an SMB share", {0, 51}, false},
        {"bindfs over an NFS share", {0, 52}, false},
        {"mergerfs over two local disks", {0, 53}, true},
        {"mergerfs with one branch on a share", {0, 54}, false},
        {"fuse-overlayfs, whose folders its source does not name", {0, 55}, false},
        {"a FUSE driver of a disk", {8, 17}, true},
        {"bindfs over a folder with a space in its name", {0, 57}, true},
        {"a layer over itself", {0, 58}, false},
        {"a layer over a folder that is gone", {0, 59}, false},
        {"bindfs over bindfs over a local disk", {0, 60}, true},
        {"a network client, even one that names a local folder", {0, 61}, false},
        {"a layer that names no absolute folder", {0, 62}, false},
        {"smbnetfs", {0, 41}, false},
        {"sshfs", {0, 410}, false},
        {"gvfs", {0, 42}, false},
        {"a mount missing from the table", {0, 99}, false},
    };
    for (const Case& each : kCases) {
        EXPECT_EQ(FuseLocksReachEveryCopy(kMountInfo, each.device, deviceOf), each.reachEveryCopy)
            << each.name;
    }
}

}  // namespace
}  // namespace varno

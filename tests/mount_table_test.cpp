// The mount of a folder found in the system's table of mounts, and the FUSE mounts where posts
// from two machines cannot be kept apart.
#include "system/mount_table.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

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
    "63 22 0:63 / /mnt/usr rw - fuse.unknown /usr rw,user_id=0\n"
    "64 22 0:64 / /mnt/ovl rw - overlay overlay rw,lowerdir=/srv/lower,upperdir=/srv/upper,"
    "workdir=/srv/work\n"
    "65 22 0:65 / /mnt/ovl-nfs rw - overlay overlay rw,lowerdir=/srv/lower:/net/chat,"
    "upperdir=/srv/upper,workdir=/srv/work\n"
    "66 22 0:66 / /mnt/ovl-smb rw - overlay overlay rw,lowerdir=/srv/lower,upperdir=/srv/chat/up,"
    "workdir=/srv/chat/work\n"
    "67 22 0:67 / /mnt/ovl-ro rw - overlay overlay ro,lowerdir=/srv/lower:/srv/upper\n"
    "68 22 0:68 / /mnt/ovl-none rw - overlay overlay rw,upperdir=/srv/upper,workdir=/srv/work\n"
    "69 22 0:69 / /mnt/ovl-new rw - overlay overlay rw,lowerdir+=/srv/lower,datadir+=/net/chat\n"
    "70 22 0:70 / /mnt/ovl-fuse rw - overlay overlay rw,lowerdir=/mnt/usr,upperdir=/srv/upper\n"
    "71 22 0:71 / /mnt/ovl-gone rw - overlay overlay rw,lowerdir=/srv/lower:/srv/gone\n"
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
    const std::optional<Mount> spaced = MountOf(kMountInfo, Device{0, 57});
    EXPECT_EQ(spaced->point, "/mnt/my chat");
    EXPECT_EQ(MountOf(kMountInfo, Device{0, 64})->options,
              "rw,lowerdir=/srv/lower,upperdir=/srv/upper,workdir=/srv/work");
    for (const Device missing : {Device{0, 4}, Device{0, 43}, Device{25, 40}}) {
        EXPECT_FALSE(MountOf(kMountInfo, missing)) << missing.major << ":" << missing.minor;
    }
    EXPECT_FALSE(MountOf("", Device{0, 41}));
}

// The folders of an overlay, lower and upper: a colon in a name is written "\:", and a space
// as the kernel writes it in any field.
TEST(MountTableTest, OverlayLayersAreTheFoldersItsOptionsName) {
    using Folders = std::vector<std::string>;
    EXPECT_EQ(OverlayLayers("rw,lowerdir=/a:/b\\:c,upperdir=/u\\040v,workdir=/w,uuid=on"),
              (Folders{"/a", "/b:c", "/u v"}));
    EXPECT_EQ(OverlayLayers("ro,lowerdir+=/a,lowerdir+=/b,datadir+=/d"),
              (Folders{"/a", "/b", "/d"}));
    EXPECT_FALSE(OverlayLayers("rw,upperdir=/u,workdir=/w"));  // no lower layer: not one we know
    EXPECT_FALSE(OverlayLayers(""));
}

// Only a FUSE or overlay layer over this machine's own disks, all the way down, as the kernel's
// records show it, is taken to let every copy see the file and the locks the others see.
TEST(MountTableTest, LayersCountOnlyOverThisMachinesOwnDisks) {
    // Where each folder that a layer names lies, as stat() would say.
    const std::map<std::string, Device> kFolders = {
        {"/srv/backing", {254, 0}},    {"/srv/chat/sub", {0, 35}}, {"/net/chat", {0, 36}},
        {"/disk1", {254, 0}},          {"/disk2", {254, 0}},       {"/srv/chat", {0, 35}},
        {"/srv/my backing", {254, 0}}, {"/mnt/loop", {0, 58}},     {"/mnt/local/sub", {0, 50}},
        {"/srv/lower", {254, 0}},      {"/srv/upper", {254, 0}},   {"/srv/chat/up", {0, 35}},
        {"/mnt/usr", {0, 63}},
    };
    // What the kernel's records of each FUSE program show it lies over (a layer program's open
    // folders or its branches); a program whose records cannot be read, or that is no layer
    // program it knows, is missing.
    const std::map<std::uint64_t, std::vector<Device>> kServed = {
        {50, {{254, 0}}},
        {51, {{0, 35}}},
        {52, {{0, 36}}},
        {53, {{254, 0}, {254, 0}}},
        {54, {{254, 0}, {0, 35}}},
        {55, {{254, 0}, {254, 0}}},
        {57, {{254, 0}}},
        {58, {{0, 58}}},
        {60, {{0, 50}}},
        {61, {{254, 0}}},
        {62, {}},
    };
    const DevicesUnderFuse underFuse = [&](Device fuse, const Mount&) {
        const auto found = kServed.find(fuse.minor);
        return found == kServed.end() ? std::nullopt
                                      : std::optional<std::vector<Device>>(found->second);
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
        {"fuse-overlayfs over local folders, though its source names none", {0, 55}, true},
        {"a FUSE driver of a disk", {8, 17}, true},
        {"bindfs over a folder with a space in its name", {0, 57}, true},
        {"a layer over itself", {0, 58}, false},
        {"a layer over a folder that is gone", {0, 59}, false},
        {"bindfs over bindfs over a local disk", {0, 60}, true},
        {"a network client, even one that names a local folder", {0, 61}, false},
        {"a layer program that holds no folder open", {0, 62}, false},
        {"a FUSE program that names itself after a local folder, and nothing shows its layers",
         {0, 63},
         false},
        {"overlay over local folders", {0, 64}, true},
        {"overlay with an NFS share among its lower layers", {0, 65}, false},
        // Its locks stay on the overlay's own mount, never reaching the share's server.
        {"overlay whose upper layer is on an SMB share", {0, 66}, false},
        {"overlay of lower layers alone", {0, 67}, true},
        {"overlay whose options name no lower layer", {0, 68}, false},
        {"overlay with layers set one by one, one on NFS", {0, 69}, false},
        {"overlay over a FUSE layer that nothing shows the layers of", {0, 70}, false},
        {"overlay with a lower folder that is gone", {0, 71}, false},
        {"smbnetfs", {0, 41}, false},
        {"sshfs", {0, 410}, false},
        {"gvfs", {0, 42}, false},
        {"a mount missing from the table", {0, 99}, false},
    };
    for (const Case& each : kCases) {
        EXPECT_EQ(LayerReachesEveryCopy(kMountInfo, each.device, deviceOf, underFuse),
                  each.reachEveryCopy)
            << each.name;
    }
}

}  // namespace
}  // namespace varno

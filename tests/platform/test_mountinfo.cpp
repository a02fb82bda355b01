/*
 * Parses a fixed mount table, looks up the mount that holds a path, and derives a drive type from
 * a mount's file system. The fixed text keeps the results independent of the machine's real
 * mounts.
 */
#include "platform/volume.h"

#include <gtest/gtest.h>

using namespace Tarn::Platform;

namespace {

// The optional fields before the lone dash vary: none, shared:1 or master:3. The file system
// therefore has to be found from the dash and not by counting fields.
const QByteArray kMountInfo = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                              "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                              "40 28 0:45 / /home/u/my\\040disk rw - fuse.sshfs u@host:/ rw\n"
                              "41 28 0:46 / /srv/nfs rw master:3 - nfs4 host:/export rw\n"
                              "42 28 0:47 / /srv rw - tmpfs tmpfs rw\n"
                              "43 42 0:48 / /srv/stack rw - btrfs /dev/sdb rw\n"
                              "44 42 0:49 / /srv/stack rw - XFS /dev/sdc rw\n"
                              "not a mount line\n"
                              "45 28 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n";

} // namespace

TEST(MountInfo, ParsesFieldsAndDecodesEscapes)
{
    const QList<TMountEntry> mounts = ParseMountInfo(kMountInfo);
    // Of the nine lines one is no mount and is skipped, which leaves eight entries.
    ASSERT_EQ(mounts.size(), 8);
    EXPECT_EQ(mounts[2].MountPoint, "/home/u/my disk");
    EXPECT_EQ(mounts[2].FileSystem, "fuse.sshfs");
    EXPECT_EQ(mounts[1].Major, 254u);
    EXPECT_EQ(mounts[1].Id, 28u);
    EXPECT_EQ(mounts[6].FileSystem, "xfs") << "names are lower-cased";
}

TEST(MountInfo, FindsTheMountThatHoldsAPath)
{
    const QList<TMountEntry> mounts = ParseMountInfo(kMountInfo);
    const struct
    {
        const char *path;
        // Without an id the path alone decides. Id 43 picks btrfs although the later mount 44
        // covers the same point, while 999 matches no entry and falls back to the path, giving
        // xfs.
        std::optional<quint64> id;
        const char *fileSystem;
    } cases[] = {
        {"/", std::nullopt, "ext4"},
        {"/usr/bin", std::nullopt, "ext4"},
        {"/proc/self", std::nullopt, "proc"},
        {"/procfs", std::nullopt, "ext4"}, // a mount point is a whole path element
        {"/home/u/my disk/x", std::nullopt, "fuse.sshfs"},
        {"/srv/stack/www", std::nullopt, "xfs"}, // the later of two mounts on one point
        {"/srv/other", std::nullopt, "tmpfs"},
        {"/srv/stack/www", 43, "btrfs"}, // the system's mount id decides when given
        {"/srv/stack/www", 999, "xfs"},
    };
    for (const auto &c : cases) {
        // The deepest mount point wins: /srv/other lies below both / and /srv, and gets the tmpfs
        // of /srv.
        const auto mount = MountOfPath(mounts, c.path, c.id);
        ASSERT_TRUE(mount) << c.path;
        EXPECT_EQ(mount->FileSystem, c.fileSystem) << c.path;
    }
}

TEST(MountInfo, DriveTypeByFileSystem)
{
    const struct
    {
        const char *fileSystem;
        // The major number alone does not settle the type: btrfs, overlay and zfs are fixed with
        // major 0, and fuseblk stays unknown with major 8.
        unsigned major;
        TDriveType type;
    } cases[] = {
        {"ext4", 254, dtFixed},    {"vfat", 8, dtFixed},       {"btrfs", 0, dtFixed},
        {"overlay", 0, dtFixed},   {"zfs", 0, dtFixed},        {"tmpfs", 0, dtRamDisk},
        {"nfs4", 0, dtRemote},     {"cifs", 0, dtRemote},      {"fuse.sshfs", 0, dtUnknown},
        {"fuseblk", 8, dtUnknown}, {"iso9660", 11, dtOptical}, {"proc", 0, dtUnknown},
    };
    for (const auto &c : cases) {
        TMountEntry mount;
        mount.FileSystem = c.fileSystem;
        mount.Major = c.major;
        EXPECT_EQ(DriveTypeOfMount(mount), c.type) << c.fileSystem;
    }
}

/*
 * Checks which file systems are supported and what is reported for the volume of a real path,
 * including paths that do not exist yet.
 */
#include "platform/volume.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace Tarn::Platform;

TEST(Volume, SupportedFileSystemsAreTheLocalOnes)
{
    for (const char *name :
         {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "bcachefs", "overlay", "tmpfs"}) {
        EXPECT_TRUE(IsSupportedFileSystem(name)) << name;
    }
    // The comparison is case-sensitive, so "EXT4" is refused although "ext4" is supported.
    for (const char *name :
         {"nfs4", "cifs", "fuse.sshfs", "fuseblk", "vfat", "exfat", "ntfs3", "iso9660", "", "EXT4"}) {
        EXPECT_FALSE(IsSupportedFileSystem(name)) << name;
    }
}

TEST(Volume, TheVolumeOfAPathOrOfItsNearestParent)
{
    QTemporaryDir dir;
    const QString fileSystem = FileSystemName(dir.path());
    EXPECT_FALSE(fileSystem.isEmpty());
    // None of these folders exists, so the answer comes from the nearest existing parent, the
    // temporary folder.
    EXPECT_EQ(FileSystemName(dir.path() + "/not/yet/there"), fileSystem);
    EXPECT_EQ(DriveType(dir.path() + "/not/yet/there"), DriveType(dir.path()));
    EXPECT_EQ(DriveType(""), dtNoRootDir);
    EXPECT_EQ(DriveType("relative/path"), dtNoRootDir);
    EXPECT_EQ(FileSystemName(""), "");
}

TEST(Volume, RamDiskMount)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Mounting usually needs privileges, so a refusal skips the test instead of failing it.
    if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "this machine does not allow mounting";
    }
    QDir().mkpath(dir.path() + "/stack");
    EXPECT_EQ(FileSystemName(dir.path() + "/stack"), "tmpfs");
    EXPECT_EQ(DriveType(dir.path() + "/stack"), dtRamDisk);
    EXPECT_FALSE(IsCompressed(dir.path() + "/stack"));
    // The mount has to go before dir is destroyed, because a mount point cannot be removed;
    // MNT_DETACH works even while it is busy.
    umount2(mountPoint.constData(), MNT_DETACH);
}

TEST(Volume, CompressionIsFalseWhenNotMarkedOrNotThere)
{
    QTemporaryDir dir;
    EXPECT_FALSE(IsCompressed(dir.path()));
    EXPECT_FALSE(IsCompressed(dir.path() + "/missing"));
    EXPECT_FALSE(IsCompressed(""));
}

/*
 * Builds small folder trees on the real disk and checks the helpers that delete folders, clear
 * their read-only mode, count files and identify a folder. The Folders fixture owns a temporary
 * base with two places in it: root, which the helpers work on, and outside, which links and mounts
 * point to and which must come through untouched. Tests build the tree first and lock it with
 * SetMode last, since a read-only folder takes no new entries from an ordinary user. TearDown then
 * undoes mounts and modes so that the base can be removed.
 */
#include "core/utils.h"
#include "platform/syserror.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Tarn::Utils;

namespace {

class Folders : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the tree is unmounted and writable again by the
    // time QTemporaryDir deletes it. Mounts go first; otherwise the deletion would meet a busy
    // mount point or reach into the bound folder.
    void TearDown() override
    {
        for (const QString &mountPoint : mounts) {
            // MNT_DETACH takes the mount out of the tree at once, even while something still uses
            // it.
            umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
        }
        // Read-only folders would keep their contents from being cleaned up.
        for (const QString &path : {root, outside}) {
            // The top folder is opened up before the iterator lists it. A test that never made
            // outside loses nothing: chmod fails unnoticed and the iterator finds no entries.
            chmod(QFile::encodeName(path).constData(), 0755);
            QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                chmod(QFile::encodeName(it.next()).constData(), 0755);
            }
        }
    }

    // An empty name means root itself. The mode goes to the last folder of the path only, by
    // chmod, so the umask has no say in it; mkpath accepts a folder that already exists.
    QString Dir(const QString &relative, mode_t mode = 0755) const
    {
        const QString path = relative.isEmpty() ? root : root + '/' + relative;
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    // The mode is set after writing, so a 0444 file can still receive its content.
    QString File(const QString &path, mode_t mode = 0644) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("x");
        file.close();
        chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    // symlink does not look at the target, which lets tests make dangling links and loops.
    static QString Link(const QString &target, const QString &link)
    {
        EXPECT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
            << link.toStdString();
        return link;
    }
    static void SetMode(const QString &path, mode_t mode)
    {
        chmod(QFile::encodeName(path).constData(), mode);
    }
    // Looks at the owner's write bit instead of trying to write, because the superuser could write
    // in spite of the mode. lstat reports on a link itself, not on its target.
    static bool IsReadOnly(const QString &path)
    {
        struct stat st = {};
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return (st.st_mode & S_IWUSR) == 0;
    }
    // lstat also finds a dangling link, which QFile::exists would report as missing.
    static bool Exists(const QString &path)
    {
        struct stat st = {};
        return lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    // Mounts over path, or skips the test where the machine does not allow it.
    bool Mount(const char *source, const QString &path, const char *type, unsigned long flags)
    {
        // A refusal records nothing and returns false; the calling test then does the skipping.
        if (mount(source, QFile::encodeName(path).constData(), type, flags, nullptr) != 0) {
            return false;
        }
        // Newest first, so that TearDown takes off an inner mount before the one it lies in.
        mounts.prepend(path);
        return true;
    }

    // Has to stay ahead of root and outside, whose initial values are built from it. Those two are
    // only paths: nothing exists there until a test creates it.
    QTemporaryDir base;
    QString root = base.filePath("root");
    QString outside = base.filePath("outside");
    QStringList mounts;
};

} // namespace

TEST_F(Folders, DeleteDirEmptiesOrRemovesTheTree)
{
    // The clearing round comes first and leaves an empty root; the second round fills the same
    // tree again and removes it with root. The 0444 file must not stop either of them.
    for (const bool clearOnly : {true, false}) {
        Dir("sub/deeper");
        Dir("empty");
        File(root + "/a.txt");
        File(root + "/.hidden");
        File(root + "/sub/b.txt", 0444);
        File(root + "/sub/deeper/c.txt");
        // The trailing slash is deliberate: the path has to work with and without it.
        EXPECT_EQ(IO_DeleteDir(root + '/', clearOnly), "");
        EXPECT_EQ(Exists(root), clearOnly);
        if (clearOnly) {
            // Hidden and System are needed in the filter, or a leftover dot file or dangling link
            // would pass as an empty folder.
            EXPECT_TRUE(
                QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
    }
    EXPECT_EQ(IO_DeleteDir(root + "/missing", true), "");
    EXPECT_EQ(IO_DeleteDir(File(base.filePath("plain")), false), "") << "a file is no folder";
    EXPECT_TRUE(Exists(base.filePath("plain")));
}

TEST_F(Folders, DeleteDirRemovesLinksAndNeverFollowsThem)
{
    QDir().mkpath(outside + "/deep");
    const QString kept = File(outside + "/deep/keep.txt");
    Dir("");
    Link(outside, root + "/folder-link");
    Link(kept, root + "/file-link");
    Link(root + "/nowhere", root + "/dangling");
    const QString pathLink = Link(outside, base.filePath("path-link"));

    EXPECT_EQ(IO_DeleteDir(pathLink, true), "") << "a link in place of the folder is no folder";
    // With a slash at the end the system resolves the link to the folder behind it, so this form
    // is the one that could slip past a check for links.
    EXPECT_EQ(IO_DeleteDir(pathLink + '/', false), "");
    EXPECT_EQ(IO_DeleteDir(root, true), "");
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(pathLink));
}

TEST_F(Folders, DeleteDirDoesNotCrossAMountPoint)
{
    QDir().mkpath(outside);
    const QString kept = File(outside + "/keep.txt");
    // The two kinds differ in what gives them away: a tmpfs has a device number of its own, while
    // a bind mount from the same disk shares the number of its surroundings and cannot be told by
    // comparing devices.
    const struct
    {
        const char *name;
        const char *source;
        const char *type;
        unsigned long flags;
    } mountKinds[] = {
        {"tmpfs", "tmpfs", "tmpfs", 0},
        {"bind mount of the same disk", nullptr, nullptr, MS_BIND},
    };
    for (const auto &kind : mountKinds) {
        const QString mountPoint = Dir("mnt");
        // No source in the table stands for the outside folder, whose path is known only at run
        // time.
        const QByteArray source =
            kind.source != nullptr ? QByteArray(kind.source) : QFile::encodeName(outside);
        if (!Mount(source.constData(), mountPoint, kind.type, kind.flags)) {
            GTEST_SKIP() << "this machine does not allow mounting";
        }
        // On the bind mount, keep.txt is the very file that kept names, so deleting it here would
        // destroy data outside root.
        const QString inside =
            kind.source != nullptr ? File(mountPoint + "/inside.txt") : mountPoint + "/keep.txt";
        File(root + "/before.txt");

        const QString result = IO_DeleteDir(root, true);
        EXPECT_EQ(result, mountPoint + ": " + Tarn::Platform::SystemErrorMessage(EBUSY)) << kind.name;
        EXPECT_TRUE(Exists(inside)) << kind.name;
        EXPECT_FALSE(Exists(root + "/before.txt")) << kind.name;
        // Unmounted within the round so that the next one mounts over a bare folder again, and
        // dropped from the list so that TearDown does not detach it a second time.
        umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
        mounts.removeAll(mountPoint);
    }
    EXPECT_TRUE(Exists(kept));
}

TEST_F(Folders, DeleteDirStopsAtTheFirstRefusal)
{
    Dir("locked");
    File(root + "/a.txt");
    const QString refused = File(root + "/locked/x.txt");
    File(root + "/z.txt");
    // Removing x.txt needs write permission on its folder, not on the file, so 0555 here is what
    // makes the deletion fail with EACCES.
    SetMode(root + "/locked", 0555);
    Tarn::Testing::GiveToUnprivileged(base.path());

    const QString result = Tarn::Testing::RunUnprivileged([&] { return IO_DeleteDir(root, false); });
    EXPECT_EQ(result, refused + ": " + Tarn::Platform::SystemErrorMessage(EACCES));
    EXPECT_FALSE(Exists(root + "/a.txt")) << "what came before the failure stays deleted";
    EXPECT_TRUE(Exists(refused));
    EXPECT_TRUE(Exists(root + "/z.txt")) << "nothing after the failure is tried";
}

TEST_F(Folders, ReadOnlyClearingKeepsToItsDepthAndExclusions)
{
    for (const char *folder : {"l1/l2/l3/l4", "home/h1", "a/node_modules/n1", "a/VENDOR", "sites"}) {
        Dir(folder);
    }
    const QString file = File(root + "/l1/f.txt", 0444);
    // The empty name at the end is root itself.
    const QStringList readOnly{"l1/l2/l3/l4",       "l1/l2/l3",       "l1/l2",    "l1", "home/h1", "home",
                               "a/node_modules/n1", "a/node_modules", "a/VENDOR", "a",  "sites",   ""};
    for (const QString &folder : readOnly) {
        SetMode(folder.isEmpty() ? root : root + '/' + folder, 0555);
    }

    // Root counts as depth 0, so l1, l2 and l3 are depths 1 to 3 and are cleared, while l4 at
    // depth 4 is not. "sites " has to match sites despite its blank, and the lone blank must
    // exclude nothing. node_modules and VENDOR stay locked without being listed, though their
    // parent is cleared.
    RemoveReadOnlyFoldersRecursive(root, {"home", " ", "sites ", "missing"}, 3);

    for (const char *cleared : {"", "l1", "l1/l2", "l1/l2/l3", "a"}) {
        EXPECT_FALSE(IsReadOnly(QString(root + '/' + cleared))) << cleared;
    }
    for (const char *kept :
         {"l1/l2/l3/l4", "home", "home/h1", "a/node_modules", "a/node_modules/n1", "a/VENDOR", "sites"}) {
        EXPECT_TRUE(IsReadOnly(root + '/' + kept)) << kept;
    }
    EXPECT_TRUE(IsReadOnly(file)) << "files keep their attributes";
}

TEST_F(Folders, ReadOnlyClearingFollowsLinksOnlyInsideTheRoot)
{
    Dir("home");
    Dir("real/inner");
    QDir().mkpath(outside);
    Link(root + "/real", root + "/inside-link");
    Link(outside, root + "/outside-link");
    Link(root + "/home", root + "/home-link");
    // This link leads back to the top; with no positive depth to bound the walk below, entering
    // folders already seen would send it round again and again.
    Link(root, root + "/real/inner/loop");
    // Locking comes after all links are made, with root last.
    SetMode(outside, 0555);
    SetMode(root + "/home", 0555);
    SetMode(root + "/real/inner", 0555);
    SetMode(root, 0555);

    RemoveReadOnlyFoldersRecursive(root, {"home"}, -1);

    EXPECT_FALSE(IsReadOnly(root));
    EXPECT_FALSE(IsReadOnly(root + "/real/inner"));
    EXPECT_TRUE(IsReadOnly(outside)) << "a link out of the root is not followed";
    EXPECT_TRUE(IsReadOnly(root + "/home"))
        << "an excluded folder stays excluded when reached through a link";
}

TEST_F(Folders, ReadOnlyClearingIgnoresBadArguments)
{
    Dir("", 0555);
    // None of these three calls may touch root: a depth below -1, a blank path and a missing
    // folder are each ignored without an error.
    RemoveReadOnlyFoldersRecursive(root, {}, -2);
    RemoveReadOnlyFoldersRecursive(" ", {}, -1);
    RemoveReadOnlyFoldersRecursive(root + "/missing", {}, -1);
    EXPECT_TRUE(IsReadOnly(root));
    RemoveReadOnlyFoldersRecursive(root, {}, 0);
    EXPECT_FALSE(IsReadOnly(root)) << "depth 0 clears the root itself";
}

TEST_F(Folders, FilesCountTreatsEachFolderOnce)
{
    Dir("sub/empty");
    QDir().mkpath(outside);
    for (const char *file : {"/a", "/sub/b", "/sub/.c"}) {
        File(root + file);
    }
    // Five files, so that following outside-link would double the expected count from 5 to 10.
    for (int i = 0; i < 5; ++i) {
        File(outside + "/o" + QString::number(i));
    }
    Link(root, root + "/sub/loop");
    Link(root + "/sub", root + "/again");
    Link(root + "/a", root + "/file-link");
    Link(root + "/nowhere", root + "/dangling");
    Link(outside, root + "/outside-link");

    // a, b, .c, the file link and the dangling link; the loop and the second way into sub add nothing.
    EXPECT_EQ(IO_GetFilesCount(root), 5);
    EXPECT_EQ(IO_GetFilesCount(root + "/sub/empty"), 0);
    EXPECT_EQ(IO_GetFilesCount(root + "/missing"), 0);
    // A path to a plain file counts as 0, not as 1.
    EXPECT_EQ(IO_GetFilesCount(root + "/a"), 0);
}

TEST_F(Folders, DirectoryIdentityAndAttributes)
{
    Dir("one");
    Dir("two", 0555);
    Link(root + "/one", root + "/link");

    QString one;
    QString viaLink;
    QString two;
    quint32 attributes = 0;
    ASSERT_TRUE(IO_GetDirUniqueID(root + "/one", one));
    // The link is resolved: it yields the identity of its target and the plain folder attribute,
    // with nothing to mark it as a link.
    ASSERT_TRUE(GetDirInfo(root + "/link", viaLink, attributes));
    EXPECT_EQ(viaLink, one);
    EXPECT_EQ(attributes, faDirectory);
    ASSERT_TRUE(GetDirInfo(root + "/two", two, attributes));
    EXPECT_NE(two, one);
    EXPECT_EQ(attributes, faDirectory | faReadOnly);
    // The identity is three lower-case hexadecimal groups joined by colons.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]+:[0-9a-f]+:[0-9a-f]+$").match(one).hasMatch())
        << one.toStdString();

    // The old text must be gone after a failure, so that a caller cannot mistake a previous
    // folder's identity for this one.
    QString missing = "stale";
    EXPECT_FALSE(GetDirInfo(root + "/missing", missing, attributes));
    EXPECT_EQ(missing, "");
}

TEST(UtilsFolderNames, AlwaysSkippedNamesIgnoreAsciiCaseOnly)
{
    for (const char *name : {"node_modules", "NODE_MODULES", "Vendor", "vendor"}) {
        EXPECT_TRUE(IsAlwaysSkippedName(name)) << name;
    }
    // The last name ends in the long s, U+017F, which Unicode case folding turns into "s"; it
    // would match node_modules if more than ASCII case were ignored.
    for (const char *name : {"vendors", "node-modules", "", "node_module\xC5\xBF"}) {
        EXPECT_FALSE(IsAlwaysSkippedName(QString::fromUtf8(name))) << name;
    }
}

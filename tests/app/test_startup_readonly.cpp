/*
 * Builds folder trees without write permission, runs ClearReadOnlyFolders over them and compares
 * the resulting modes. One test covers which folders are changed and by which bit, the other that
 * a large tree is handled with few file descriptors. Modes are set from the innermost folder
 * outwards, because nothing can be created inside a folder once its write bit is gone.
 */
#include "app/checks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Tarn::Starter;

namespace {

// Uses lstat, so a link would be judged itself and not its target. The mask drops the file type
// and keeps the permission and special bits; a failed call gives 0, which matches none of the
// expected modes.
mode_t ModeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The mode is set by chmod after creation because folders made by mkpath are subject to the umask.
void MakeFolder(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

TEST(StartupReadOnly, OnlyTheInstallationsOwnFoldersGainTheOwnersWriteBit)
{
    QTemporaryDir root;
    QTemporaryDir outside;
    ASSERT_TRUE(root.isValid() && outside.isValid());
    auto at = [&](const char *relative) { return root.path() + u'/' + QString::fromLatin1(relative); };
    // Deepest first, so the parents can still be written while the tree is built.
    MakeFolder(at("config/a/b/c"), 0500);
    MakeFolder(at("config/a/b"), 0550);
    MakeFolder(at("config/a"), 0555);
    MakeFolder(at("config"), 0505);
    MakeFolder(at("home/project"), 0555);
    MakeFolder(at("home"), 0555);
    MakeFolder(at("modules/node_modules"), 0555);
    MakeFolder(at("modules/Vendor"), 0555);
    MakeFolder(outside.path() + QStringLiteral("/target"), 0555);
    // The link leads out of the tree, so following it would change the mode of a folder that does
    // not belong to the root.
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/target"), at("linked")));
    ASSERT_TRUE(QFile(at("file")).open(QIODevice::WriteOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(at("file")).constData(), 0444), 0);

    ClearReadOnlyFolders(root.path(), {QStringLiteral("home")}, 3);

    // Only the owner's write bit 0200 is added: 0505 becomes 0705 and 0550 becomes 0750. The
    // folders node_modules and Vendor stay as they are although the list passed in names only
    // home.
    const std::pair<QString, mode_t> expected[] = {
        {at("config"), 0705},
        {at("config/a"), 0755},
        {at("config/a/b"), 0750},
        {at("config/a/b/c"), 0500}, // the fourth level is not entered
        {at("home"), 0555},
        {at("home/project"), 0555},
        {at("modules/node_modules"), 0555},
        {at("modules/Vendor"), 0555},
        {outside.path() + QStringLiteral("/target"), 0555},
        {at("file"), 0444},
    };
    for (const auto &[path, mode] : expected) {
        EXPECT_EQ(ModeOf(path), mode) << path.toStdString();
    }
    // Entries of a folder without write permission cannot be deleted, so the bits are given back
    // before QTemporaryDir removes the trees.
    for (const char *folder :
         {"config/a/b/c", "home/project", "home", "modules/node_modules", "modules/Vendor"}) {
        ::chmod(QFile::encodeName(at(folder)).constData(), 0755);
    }
    ::chmod(QFile::encodeName(outside.path() + QStringLiteral("/target")).constData(), 0755);
}

// Hundreds of sub-folders at the levels the pass spreads over threads, with few descriptors to spare:
// every one is still cleared, as when the folders were walked one after another.
TEST(StartupReadOnly, ManyFoldersNeedFewOpenDescriptors)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QStringList folders;
    for (int top = 0; top < 4; ++top) {
        for (int sub = 0; sub < 300; ++sub) {
            folders << root.path() + QStringLiteral("/top%1/sub%2").arg(top).arg(sub);
            MakeFolder(folders.last() + QStringLiteral("/inner"), 0555);
            ASSERT_EQ(::chmod(QFile::encodeName(folders.last()).constData(), 0555), 0);
        }
    }
    rlimit saved = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be restored
    // without privileges.
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    ClearReadOnlyFolders(root.path(), {}, 3);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (const QString &folder : folders) {
        EXPECT_EQ(ModeOf(folder), 0755) << folder.toStdString();
        EXPECT_EQ(ModeOf(folder + QStringLiteral("/inner")), 0755) << folder.toStdString();
    }
}

} // namespace

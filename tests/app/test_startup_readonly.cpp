#include "app/checks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Tarn::Starter;

namespace {

mode_t ModeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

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
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/target"), at("linked")));
    ASSERT_TRUE(QFile(at("file")).open(QIODevice::WriteOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(at("file")).constData(), 0444), 0);

    ClearReadOnlyFolders(root.path(), {QStringLiteral("home")}, 3);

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
    for (const char *folder :
         {"config/a/b/c", "home/project", "home", "modules/node_modules", "modules/Vendor"}) {
        ::chmod(QFile::encodeName(at(folder)).constData(), 0755);
    }
    ::chmod(QFile::encodeName(outside.path() + QStringLiteral("/target")).constData(), 0755);
}

} // namespace

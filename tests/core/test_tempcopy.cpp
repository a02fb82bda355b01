// The safe writers' temporary copies: a replace keeps the file's mode and link and leaves no copy, a
// failed one takes its copy away, and the start-up sweep takes only this installation's copies.

#include "appscope.h"
#include "core/globals.h"
#include "core/tempcopy.h"
#include "core/utils_files.h"
#include "files.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

mode_t ModeOf(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class TempCopies : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The copies' names carry the installation root; no App.
    std::optional<TAppScope> globals;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        globals.emplace(dir.path(), TAppScope::Tree::None);
    }
    void TearDown() override { globals.reset(); }
    QString Path(const QString &name) const { return dir.filePath(name); }

    // A copy as a writer of the installation at root makes it for target, left where a killed run would.
    QString LeaveCopy(QString root, const QString &target)
    {
        const QString saved = std::exchange(root_dir, std::move(root));
        QByteArray path = TempCopyTemplate(QFile::encodeName(target));
        root_dir = saved;
        const int fd = CreateTempCopy(path.data(), 0600);
        EXPECT_GE(fd, 0) << path.constData();
        ::close(fd);
        return QFileInfo(QFile::decodeName(path)).fileName();
    }
};

TEST_F(TempCopies, AReplaceKeepsTheModeAndTheLinkAndLeavesNoCopy)
{
    ASSERT_TRUE(WriteBytes(Path("settings.dat"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("settings.dat")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(Path("settings.dat"), Path("link.dat")));

    EXPECT_EQ(ReplaceFileContents(Path("link.dat"), "new"), QString());
    EXPECT_EQ(ReadBytes(Path("settings.dat")), "new");
    EXPECT_TRUE(QFileInfo(Path("link.dat")).isSymLink());
    EXPECT_EQ(ModeOf(Path("settings.dat")), mode_t(0640));

    const mode_t mask = ::umask(022);
    EXPECT_EQ(ReplaceFileContents(Path("fresh.dat"), "x"), QString());
    ::umask(mask);
    EXPECT_EQ(ModeOf(Path("fresh.dat")), mode_t(0644)) << "a new file gets what the umask leaves";
    EXPECT_EQ(Entries(dir.path()), (QStringList{"fresh.dat", "link.dat", "settings.dat"}));
}

TEST_F(TempCopies, AFailedReplaceTakesItsCopyAway)
{
    ASSERT_TRUE(QDir().mkpath(Path("folder/inside")));
    // A file cannot be renamed over a folder: the copy is written, then the rename fails.
    EXPECT_FALSE(ReplaceFileContents(Path("folder"), "x").isEmpty());
    EXPECT_FALSE(ReplaceFileContents(Path("missing/file.dat"), "x").isEmpty());
    EXPECT_EQ(Entries(dir.path()), QStringList{"folder"});
    EXPECT_EQ(Entries(Path("folder")), QStringList{"inside"});
}

TEST_F(TempCopies, AFileOrAFolderThatRefusesTheWriterKeepsItsContent)
{
    ASSERT_TRUE(WriteBytes(Path("readonly.dat"), "old"));
    ASSERT_TRUE(WriteBytes(Path("closed/inside.dat"), "old"));
    GiveToUnprivileged(dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(Path("readonly.dat")).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Path("closed")).constData(), 0555), 0);
    const QString reasons = RunUnprivileged([&] {
        return ReplaceFileContents(Path("readonly.dat"), "new") + u'|' +
               ReplaceFileContents(Path("closed/inside.dat"), "new");
    });
    EXPECT_EQ(reasons, "Existing file " + Path("readonly.dat") + " is not writable|Permission denied");
    EXPECT_EQ(ReadBytes(Path("readonly.dat")), "old");
    EXPECT_EQ(ReadBytes(Path("closed/inside.dat")), "old");
    EXPECT_EQ(Entries(Path("closed")), QStringList{"inside.dat"});
}

TEST_F(TempCopies, TheSweepTakesOnlyThisInstallationsCopies)
{
    ASSERT_TRUE(QDir().mkpath(Path("sub")));
    const QString ours = LeaveCopy(root_dir, Path("program.dat"));
    LeaveCopy(root_dir, Path("hosts"));
    EXPECT_TRUE(ours.startsWith(".corvane-") && ours.contains(".program.dat.")) << ours.toStdString();
    const QString otherInstallation = LeaveCopy("/srv/other", Path("hosts"));
    const QString below = LeaveCopy(root_dir, Path("sub/menu.dat"));
    const QString prefix = ours.left(ours.indexOf(".program.dat.") + 1);
    const QStringList foreign{"program.dat.Ab12Cd", ".corvane-hosts.Ab12Cd", prefix + "notes"};
    for (const QString &name : foreign) {
        ASSERT_TRUE(WriteBytes(Path(name), "not ours"));
    }

    RemoveStaleTempCopies(dir.path());

    QStringList kept = foreign + QStringList{otherInstallation, "sub"};
    kept.sort();
    EXPECT_EQ(Entries(dir.path()), kept) << Entries(dir.path()).join(' ').toStdString();
    EXPECT_EQ(Entries(Path("sub")), QStringList{below});
}

} // namespace

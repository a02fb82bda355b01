// The one whole-file writer and its temporary copies: a replace keeps the file's mode and link and leaves
// no copy, one that fails at any step leaves the old file whole and takes its copy away, and the start-up
// sweep takes only this installation's copies.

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
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

// Hidden matters here: the temporary copies begin with a dot, and without it a copy left behind
// would go unnoticed. The tests compare whole lists, so anything unexpected in the folder fails
// them; subfolders appear by name only.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Follows links and drops the file type bits. A failed stat gives 0, which matches none of the
// modes the tests expect.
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
    // The scope ends while the folder still exists; dir removes it only when the fixture itself is
    // destroyed.
    void TearDown() override { globals.reset(); }
    QString Path(const QString &name) const { return dir.filePath(name); }

    // A copy as a writer of the installation at root makes it for target, left where a killed run would.
    QString LeaveCopy(QString root, const QString &target)
    {
        // The copy's name depends on root_dir, so the global is swapped just while the name is
        // built. root is taken by value because callers pass root_dir itself, and a reference
        // would change along with it.
        const QString saved = std::exchange(root_dir, std::move(root));
        QByteArray path = TempCopyTemplate(QFile::encodeName(target));
        root_dir = saved;
        // The final name is written into path's own buffer, so path must be a modifiable array;
        // the name returned below is read from it afterwards.
        const int fd = CreateTempCopy(path.data(), 0600);
        EXPECT_GE(fd, 0) << path.constData();
        ::close(fd);
        return QFileInfo(QFile::decodeName(path)).fileName();
    }
};

TEST_F(TempCopies, AReplaceKeepsTheModeAndTheLinkAndLeavesNoCopy)
{
    ASSERT_TRUE(WriteBytes(Path("settings.dat"), "old"));
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so a lost mode would
    // show.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("settings.dat")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(Path("settings.dat"), Path("link.dat")));

    // The write goes through the link. Renaming the copy onto the link's own path would leave a
    // plain file there and the old text in settings.dat.
    EXPECT_EQ(ReplaceFileContents(Path("link.dat"), "new"), QString());
    EXPECT_EQ(ReadBytes(Path("settings.dat")), "new");
    EXPECT_TRUE(QFileInfo(Path("link.dat")).isSymLink());
    EXPECT_EQ(ModeOf(Path("settings.dat")), mode_t(0640));

    // The umask belongs to the whole process, so it is put back before anything is checked. With
    // 022 a new file comes to 0666 without 022, that is 0644.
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
    // Here the folder that should hold the file does not exist; the listing below shows that it is
    // not created either.
    EXPECT_FALSE(ReplaceFileContents(Path("missing/file.dat"), "x").isEmpty());
    EXPECT_EQ(Entries(dir.path()), QStringList{"folder"});
    EXPECT_EQ(Entries(Path("folder")), QStringList{"inside"});
}

// Fails one step of a replacement with an error, after the copy has taken some bytes when it is a write.
class FailingCalls : public TempCopyCalls
{
public:
    ReplaceStep failing;
    int error;
    // Counts down over all writes together, not for each call; at 0 the next write fails.
    size_t bytesBeforeFailure = 0;

    FailingCalls(ReplaceStep step, int code) : failing(step), error(code) {}

    // Just the chosen step fails. The others make the real calls, so the tests look at real files
    // on the disk.
    int MakeTemp(char *pathTemplate, mode_t mode) override
    {
        return failing == ReplaceStep::Create ? Fail() : TempCopyCalls::MakeTemp(pathTemplate, mode);
    }
    ssize_t Write(int fd, const char *data, size_t size) override
    {
        if (failing != ReplaceStep::Write) {
            return TempCopyCalls::Write(fd, data, size);
        }
        if (bytesBeforeFailure == 0) {
            return Fail();
        }
        // A short write comes before the error, as on a disk filling up: asked for 22 bytes with 5
        // left, it writes 5 and reports 5, and the next call fails. The writer has to come back
        // for the rest to meet the error at all.
        const size_t part = std::min(size, bytesBeforeFailure);
        bytesBeforeFailure -= part;
        return TempCopyCalls::Write(fd, data, part);
    }
    int Sync(int fd) override { return failing == ReplaceStep::Flush ? Fail() : TempCopyCalls::Sync(fd); }
    int Rename(const char *from, const char *to) override
    {
        return failing == ReplaceStep::Rename ? Fail() : TempCopyCalls::Rename(from, to);
    }

private:
    // Reports failure as a system call does, with -1 and the reason in errno.
    int Fail() const
    {
        errno = error;
        return -1;
    }
};

TEST_F(TempCopies, AReplaceFailingAtAnyStepKeepsTheOldFileWholeAndLeavesNoCopy)
{
    const QString target = Path("program.dat");
    const QByteArray old = "the user's settings\n";
    const struct
    {
        const char *what;
        ReplaceStep step;
        int error;
        size_t bytesBeforeFailure;
    } cases[] = {
        {"no copy can be made", ReplaceStep::Create, EACCES, 0},
        {"nothing can be written", ReplaceStep::Write, ENOSPC, 0},
        {"the disk fills up midway", ReplaceStep::Write, ENOSPC, 5},
        {"the flush fails", ReplaceStep::Flush, EIO, 0},
        {"the rename fails", ReplaceStep::Rename, EBUSY, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Content and mode are set anew for each case, so one that damaged the file does not
        // mislead the next.
        ASSERT_TRUE(WriteBytes(target, old));
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        FailingCalls calls(c.step, c.error);
        calls.bytesBeforeFailure = c.bytesBeforeFailure;
        // The mode asked for, 0600, differs from the file's 0640, so the mode check below would
        // notice a replacement even if the text did not.
        const ReplaceResult result = ReplaceWhole(QFile::encodeName(target), "a new and longer text\n",
                                                  {.mode = 0600, .flush = true, .calls = &calls});
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_EQ(ModeOf(target), mode_t(0640));
        EXPECT_EQ(Entries(dir.path()), QStringList{"program.dat"});
    }
    // The same calls without a fault replace the file.
    TempCopyCalls calls;
    EXPECT_TRUE(
        ReplaceWhole(QFile::encodeName(target), "new\n", {.mode = 0600, .flush = true, .calls = &calls})
            .Ok());
    EXPECT_EQ(ReadBytes(target), "new\n");
    // An explicit mode wins over the old file's 0640, whereas ReplaceFileContents keeps the old
    // mode.
    EXPECT_EQ(ModeOf(target), mode_t(0600));
    EXPECT_EQ(Entries(dir.path()), QStringList{"program.dat"});
}

TEST_F(TempCopies, APiecewiseReplaceWritesThePiecesInOrderOrKeepsTheOldFile)
{
    const QString target = Path("projects.bat");
    ASSERT_TRUE(WriteBytes(target, "old\n"));
    const QList<QByteArray> pieces{"first ", "second ", "third\n"};
    // Makes a source that hands out one piece per call and then an empty array, which ends the
    // text. The counter belongs to the caller and rises only for real pieces, so it tells how far
    // the writer got.
    const auto from = [&pieces](qsizetype &asked) {
        return [&pieces, &asked] { return asked < pieces.size() ? pieces[asked++] : QByteArray(); };
    };
    // The disk fills up within the second piece: no piece is asked for after it.
    FailingCalls failing(ReplaceStep::Write, ENOSPC);
    // "first " takes 6 of the 8 bytes, so 2 of "second " are written before the error. The count
    // of 2 below shows that the third piece was never requested.
    failing.bytesBeforeFailure = 8;
    qsizetype asked = 0;
    const ReplaceResult failed = ReplaceWhole(QFile::encodeName(target), from(asked), {.calls = &failing});
    EXPECT_EQ(failed.error, ENOSPC);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadBytes(target), "old\n");
    EXPECT_EQ(Entries(dir.path()), QStringList{"projects.bat"});

    // What makes the pieces runs out of memory after the first: the raise goes on, nothing is left.
    asked = 0;
    const auto raising = [&] {
        // The first call delivers a piece and the second raises, so the copy already exists when
        // the exception passes through the writer.
        if (asked++ == 1)
            throw std::bad_alloc();
        return pieces[0];
    };
    EXPECT_THROW((void)ReplaceWhole(QFile::encodeName(target), raising, {}), std::bad_alloc);
    EXPECT_EQ(ReadBytes(target), "old\n");
    EXPECT_EQ(Entries(dir.path()), QStringList{"projects.bat"});

    // The source goes by this counter; without the reset it would start past the first pieces.
    asked = 0;
    EXPECT_TRUE(ReplaceWhole(QFile::encodeName(target), from(asked), {}).Ok());
    EXPECT_EQ(ReadBytes(target), "first second third\n");
    EXPECT_EQ(Entries(dir.path()), QStringList{"projects.bat"});
}

TEST_F(TempCopies, AFileOrAFolderThatRefusesTheWriterKeepsItsContent)
{
    ASSERT_TRUE(WriteBytes(Path("readonly.dat"), "old"));
    ASSERT_TRUE(WriteBytes(Path("closed/inside.dat"), "old"));
    GiveToUnprivileged(dir.path());
    // Root is not held back by permission bits, so the replacing is done as an unprivileged user.
    // A rename needs write permission on the folder alone and could replace this read-only file,
    // so its refusal has to come from a look at the file itself. In the closed folder the file is
    // no obstacle, but no copy can be made beside it, which gives the system's own message.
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
    // Keeps the name up to and including the dot before the target's name, the part that copies of
    // this installation have in common.
    const QString prefix = ours.left(ours.indexOf(".program.dat.") + 1);
    // Near misses the sweep must spare: a name without the prefix, one with no installation part,
    // and one with this installation's full prefix but no target and ending after it.
    const QStringList foreign{"program.dat.Ab12Cd", ".corvane-hosts.Ab12Cd", prefix + "notes"};
    for (const QString &name : foreign) {
        ASSERT_TRUE(WriteBytes(Path(name), "not ours"));
    }

    RemoveStaleTempCopies(dir.path());

    QStringList kept = foreign + QStringList{otherInstallation, "sub"};
    // Entries lists by name, so the expected names need the same order.
    kept.sort();
    EXPECT_EQ(Entries(dir.path()), kept) << Entries(dir.path()).join(' ').toStdString();
    // The sweep does not go down into subfolders: this copy is of the same installation and still
    // stays.
    EXPECT_EQ(Entries(Path("sub")), QStringList{below});
}

} // namespace

// The hosts block: which lines a rewrite keeps, the file it writes, the request queue, and that a
// failing write never costs the user's lines.

#include "appscope.h"
#include "conditions.h"
#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/utils_system.h"
#include "files.h"
#include "projects/hostsblock.h"
#include "projects/hostsfile.h"
#include "runtime/mainpass.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::HOSTS;

namespace {

// One line of the block, one change applied to it, and whether the line stays. A change with an
// empty host name removes an address.
struct SurvivalCase
{
    const char *line;
    HostsChange change;
    bool survives;
};

TEST(HostsBlockText, InnerLineSurvivalComparesWholeFieldsIgnoringCase)
{
    const SurvivalCase cases[] = {
        {"127.0.0.5 app.test", {"app.test", "127.0.0.9"}, false},
        {"127.0.0.5 APP.TEST", {"App.Test", "127.0.0.9"}, false},
        {"127.0.0.6 app.test2", {"app.test", "127.0.0.9"}, true},
        {"127.0.0.7 myapp.test", {"app.test", "127.0.0.9"}, true},
        {"127.0.0.8\tother.test app.test", {"app.test", "127.0.0.9"}, false},
        {"127.0.0.1 a.test", {"", "127.0.0.1"}, false},
        {"127.0.0.10 b.test", {"", "127.0.0.1"}, true},
        {"127.0.0.1 app.test", {"", "127.0.0.10"}, true},
        {"# 127.0.0.3 c.test", {"x.test", "127.0.0.9"}, false},
        {"", {"x.test", "127.0.0.9"}, true},
    };
    for (const SurvivalCase &c : cases) {
        EXPECT_EQ(InnerLineSurvives(QString::fromUtf8(c.line), {c.change}), c.survives) << c.line;
    }
}

TEST(HostsBlockText, ComposeMovesTheBlockToTheTopAndKeepsOutsideLines)
{
    // The markers are in lower and mixed case here, so they have to be found regardless of case.
    // The old date and dash lines are comments inside the block and drop out.
    const QStringList old{"127.0.0.1 localhost",
                          "# corvane: start of the list",
                          "# DATE: old",
                          "127.0.0.5 app.test",
                          "127.0.0.6 app.test2",
                          "",
                          "# -----",
                          "# CORVANE: END OF THE LIST",
                          "10.0.0.1 nas"};
    // Two changes name the same host in different case with different addresses, and both become
    // lines. The one without a host drops the old app.test2 line through its address.
    const QList<HostsChange> changes{{"App.Test", "127.0.0.7"}, {"", "127.0.0.6"}, {"app.test", "127.0.0.8"}};
    // The empty line of the old block survives after the new entries, and both outside lines
    // follow the block in their former order, though one stood before it and one after.
    const QStringList expected{HostsStartMarker,        "# DATE: now",        "# banner",
                               "127.0.0.7 app.test",    "127.0.0.8 app.test", "",
                               "# " + QString(83, '-'), HostsEndMarker,       "127.0.0.1 localhost",
                               "10.0.0.1 nas"};
    EXPECT_EQ(ComposeHostsFile("# DATE: now", {"# banner"}, changes, SplitHostsBlock(old)), expected);
}

TEST(HostsBlockText, StartMarkerWithoutEndTakesTheRestOfTheFile)
{
    // The marker is recognised in the middle of a line, and that whole line is taken as the
    // marker.
    const HostsParts parts = SplitHostsBlock({"a", "x # CORVANE: START OF THE LIST", "127.0.0.2 b", "# c"});
    EXPECT_EQ(parts.outside, QStringList{"a"});
    EXPECT_EQ(parts.inner, (QStringList{"127.0.0.2 b", "# c"}));
}

TEST(HostsFileText, DecodesAndEncodesInTheFilesOwnForm)
{
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the "a" would become part of the last escape.
    const HostsText bom = DecodeHostsText("\xEF\xBB\xBF"
                                          "a\r\nb\r\n");
    EXPECT_FALSE(bom.latin1);
    EXPECT_EQ(bom.lines, (QStringList{"a", "b"}));
    // The line ends come back as they were read, while the byte order mark is not written again.
    EXPECT_EQ(EncodeHostsText(bom.lines, bom), QByteArray("a\r\nb\r\n"));

    // A lone 0xE9 followed by a line feed is not valid UTF-8, so the text is read as Latin-1 and
    // the byte survives the round trip.
    const HostsText ansi = DecodeHostsText("# caf\xE9\nx");
    EXPECT_TRUE(ansi.latin1);
    // The last line had no line end in the input and gets one on writing.
    EXPECT_EQ(EncodeHostsText(ansi.lines, ansi), QByteArray("# caf\xE9\nx\n"));

    // All three kinds of line end may be mixed within one file.
    EXPECT_EQ(DecodeHostsText("a\rb\nc\r\n").lines, (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(DecodeHostsText("").lines.isEmpty());
}

// Fails what the test asks for: the temporary copy (as a folder we may not write to would), the
// rename (with the given error, as a mount point would) and writes after a number of bytes (as a full
// disk would).
class FailingOps : public TempCopyCalls
{
public:
    bool refuseTemp = false;
    int renameError = 0;
    // A budget shared by all writes of this object: below 0 there is no limit, 0 fails the next
    // write, and more lets that many bytes through first.
    qint64 bytesBeforeFailure = -1;

    int Rename(const char *from, const char *to) override
    {
        // Sets errno and returns -1 just as the system call does, because the outcome depends on
        // which error it was.
        if (renameError != 0) {
            errno = renameError;
            return -1;
        }
        return TempCopyCalls::Rename(from, to);
    }

    int MakeTemp(char *pathTemplate, mode_t mode) override
    {
        if (refuseTemp) {
            errno = EACCES;
            return -1;
        }
        return TempCopyCalls::MakeTemp(pathTemplate, mode);
    }
    ssize_t Write(int fd, const char *data, size_t size) override
    {
        if (bytesBeforeFailure < 0) {
            return TempCopyCalls::Write(fd, data, size);
        }
        if (bytesBeforeFailure == 0) {
            errno = ENOSPC;
            return -1;
        }
        // A write may come back short before one fails. With a budget of 7, a write of 79 bytes
        // stores 7 and reports 7; the next one finds 0 and fails with ENOSPC.
        const size_t part = std::min<size_t>(size, size_t(bytesBeforeFailure));
        bytesBeforeFailure -= qint64(part);
        return TempCopyCalls::Write(fd, data, part);
    }
};

TEST(HostsFileWrite, FailedWritesLeaveTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("hosts");
    const QByteArray original = "127.0.0.1 localhost\n10.0.0.1 nas\n";
    const QByteArray longer = original + "# CORVANE: START OF THE LIST\n127.0.0.5 a.test\n";
    // The faults handed to FailingOps for one write, and whether that write should still succeed.
    struct Case
    {
        const char *name;
        bool refuseTemp;
        int renameError;
        qint64 bytesBeforeFailure;
        bool succeeds;
    };
    // EBUSY and EXDEV from the rename lead to writing in place, EIO does not. The rows that run
    // short cover both ways of writing, by copy and in place.
    const Case cases[] = {
        {"copy renamed over the file", false, 0, -1, true},
        {"in place when the folder refuses a copy", true, 0, -1, true},
        {"in place when the file is a mount point", false, EBUSY, -1, true},
        {"in place when the copy lies on another file system", false, EXDEV, -1, true},
        {"rename failing otherwise", false, EIO, -1, false},
        {"copy cut short", false, 0, 7, false},
        {"in place cut short", true, 0, 7, false},
        {"in place, nothing written", true, 0, 0, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Testing::WriteBytes(path, original));
        // An unusual mode, so that a copy renamed over the file with default permissions would be
        // noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        // Declared before the file object, which is given its address, so it is also destroyed
        // after it.
        FailingOps ops;
        ops.refuseTemp = c.refuseTemp;
        ops.renameError = c.renameError;
        ops.bytesBeforeFailure = c.bytesBeforeFailure;
        THostsFile file(path, &ops);
        file.Open();
        EXPECT_EQ(file.Bytes(), original) << c.name;
        if (c.succeeds) {
            EXPECT_NO_THROW(file.Write(longer)) << c.name;
        } else {
            EXPECT_THROW(file.Write(longer), EError) << c.name;
        }
        // The same check serves both outcomes: all of the new text or all of the old, never a
        // mixture.
        EXPECT_EQ(Testing::ReadBytes(path), c.succeeds ? longer : original) << c.name;
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.name;
        // Hidden files are listed too, so a temporary copy left behind by any of the failures
        // would be found.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"hosts"}) << c.name;
    }
}

// As in a container whose /etc/hosts is bound over from outside: the file cannot be renamed over.
TEST(HostsFileWrite, ABindMountedFileIsWrittenInPlace)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    const QString path = dir.filePath("hosts");
    const QByteArray original = "127.0.0.1 localhost\n";
    ASSERT_TRUE(Testing::WriteBytes(outside, original));
    // A file can only be bound over an existing file, so an empty one serves as the mount point.
    ASSERT_TRUE(Testing::WriteBytes(path, ""));
    // Mounting needs rights that the test run may not have; the test is then skipped, not failed.
    if (::mount(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND,
                nullptr) != 0) {
        GTEST_SKIP() << "bind mount refused here: " << std::strerror(errno);
    }
    const QByteArray longer = original + "127.0.0.5 a.test\n";
    {
        // The inner scope ends the file object before the unmount.
        THostsFile file(path);
        file.Open();
        EXPECT_NO_THROW(file.Write(longer));
    }
    // Detaches the mount even if it is still busy, so that the temporary folder can be removed
    // afterwards.
    EXPECT_EQ(::umount2(QFile::encodeName(path).constData(), MNT_DETACH), 0);
    // The new text arrived in the file behind the mount, which shows that the bound file itself
    // was written and not replaced.
    EXPECT_EQ(Testing::ReadBytes(outside), longer);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"hosts", "outside"}));
}

// Tests queue requests with Add_Hosts, let Update_Hosts start a rewrite, and serve events until
// its result is back on the main thread. Without that serving no request would become done. The
// folder is the first member and so is destroyed last, after the log and the application state
// that may still use files in it.
class HostsQueue : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString hostsPath;
    // Optional so that it can be built in SetUp and ended in TearDown at a chosen moment.
    std::optional<Testing::TAppScope> app;

    void SetUp() override
    {
        // Comes first, because the entries below are added to the App that this scope sets up.
        app.emplace(dir.path());
        hostsPath = dir.filePath("hosts");
        App->Add("lang");
        (*App)["const"].Add("hostsfile", hostsPath);
        (*App)["lang"].Add("err_failed_change_hosts", "Failed to change the hosts file");
    }
    void TearDown() override
    {
        // Some tests open the log inside the temporary folder; it is closed before the state and
        // the folder go.
        Log::Logger.Close();
        app.reset();
    }

    TAssoc &Request(qint64 id) { return (*App)["host_queue"][id]; }
    bool Done(qint64 id) { return Request(id)["done"].Val().ToBool(); }
    // True for an empty queue as well, so Pass() then returns after its one tick.
    bool AllDone()
    {
        const QList<Variant> ids = (*App)["host_queue"].IntAscKeys();
        return std::all_of(ids.begin(), ids.end(), [this](const Variant &id) { return Done(id.ToInt64()); });
    }
    // One pass of the main tick and what it started: the rewrite on the pool and its finish on the main
    // thread.
    void Pass()
    {
        Update_Hosts();
        // A failed rewrite also marks its requests done, so this wait ends in either case and the
        // tests read "error" to tell which it was.
        EXPECT_TRUE(Testing::ServeUntil([this] { return AllDone(); }, 20000));
    }

    // What the waiter for ids was told; empty until then.
    static std::shared_ptr<std::optional<bool>> Wait(const QList<std::int64_t> &ids, std::int64_t command)
    {
        // Shared between the test and the callback, so it stays valid whichever lets go first.
        // Empty means not told yet, which differs from being told false.
        auto told = std::make_shared<std::optional<bool>>();
        WhenHostsWritten(ids, command, [told](bool written) { *told = written; });
        return told;
    }

    // Returns every line that is neither empty nor a comment, from the whole file. Lines outside
    // the block are therefore included, after those of the block. A carriage return stays on the
    // line.
    QStringList BlockEntries()
    {
        QStringList entries;
        for (const QString &line : QString::fromUtf8(Testing::ReadBytes(hostsPath)).split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#')) {
                entries << line;
            }
        }
        return entries;
    }
};

TEST_F(HostsQueue, RequestsAreNumberedAndWrittenInOnePass)
{
    // Carriage returns, a tab and a name close to the added ones: the rewrite must carry all of
    // this over byte for byte.
    const QByteArray outside =
        "127.0.0.1\tlocalhost\r\n::1 localhost ip6-localhost\r\n10.0.0.1 app.test2\r\n";
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, outside));
    // Ids start at 1. The name is given in mixed case and appears in lower case in the file.
    EXPECT_EQ(Add_Hosts("App.Test", "127.0.0.5", 7), 1);
    EXPECT_EQ(Add_Hosts("app.test.local", "127.0.0.5", 7), 2);
    EXPECT_EQ(Request(1)["CmdNum"].Val().ToInt64(), 7);
    EXPECT_FALSE(Request(1)["done"].Val().ToBool());

    Pass();
    for (const qint64 id : {1, 2}) {
        EXPECT_TRUE(Request(id)["done"].Val().ToBool());
        EXPECT_EQ(Request(id)["error"].Val().ToString(), QString());
    }
    const QByteArray written = Testing::ReadBytes(hostsPath);
    EXPECT_TRUE(written.startsWith("# CORVANE: START OF THE LIST\r\n# DATE: ")) << written.constData();
    EXPECT_TRUE(written.contains((" ROOT: " + root_dir + "\r\n").toUtf8()));
    EXPECT_TRUE(written.endsWith("# CORVANE: END OF THE LIST\r\n" + outside)) << written.constData();
    EXPECT_EQ(BlockEntries(),
              (QStringList{"127.0.0.5 app.test\r", "127.0.0.5 app.test.local\r", "127.0.0.1\tlocalhost\r",
                           "::1 localhost ip6-localhost\r", "10.0.0.1 app.test2\r"}));

    // The next site's names join the block; removing the first site's address drops only its lines.
    Add_Hosts("shop.test", "127.0.0.6", 8);
    // An empty name asks for the address to be removed, which takes out both app.test and
    // app.test.local, as they share 127.0.0.5.
    Add_Hosts("", "127.0.0.5", 7);
    Pass();
    EXPECT_EQ(BlockEntries().mid(0, 1), QStringList{"127.0.0.6 shop.test\r"});
    EXPECT_TRUE(Testing::ReadBytes(hostsPath).endsWith("# CORVANE: END OF THE LIST\r\n" + outside));
    EXPECT_FALSE(Testing::ReadBytes(hostsPath).contains("127.0.0.5"));

    // Works at once, with no pass and no events served, and gives back the original bytes.
    Clear_Hosts();
    EXPECT_EQ(Testing::ReadBytes(hostsPath), outside);
}

TEST_F(HostsQueue, AMissingFileIsCreatedAndAFileOfOnlyTheBlockEndsEmpty)
{
    Add_Hosts("a.test", "127.0.0.2", 0);
    Pass();
    // No carriage return here: a file that did not exist before is written with plain line feeds.
    EXPECT_EQ(BlockEntries(), QStringList{"127.0.0.2 a.test"});
    Clear_Hosts();
    // Removing the block empties the file but does not delete it, even though the queue had
    // created it.
    EXPECT_TRUE(QFileInfo::exists(hostsPath));
    EXPECT_EQ(Testing::ReadBytes(hostsPath), QByteArray());
}

// On a full disk no copy of the file can be made: the block still comes out at exit (the file only
// shrinks, so it is written in place), while a change that would make it longer leaves it as it was.
TEST_F(HostsQueue, TheBlockIsRemovedFromAFileOnAFullDisk)
{
    const QString disk = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    // A tiny file system of its own can really be filled up. Mounting it needs rights that may be
    // lacking, and then the test is skipped.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "tmpfs mount refused here: " << std::strerror(errno);
    }
    // The helpers read hostsPath and the queue reads the constant, so both must point to the new
    // place.
    hostsPath = disk + "/hosts";
    (*App)["const"]["hostsfile"].SetVal(hostsPath);
    const QByteArray outside = "127.0.0.1 localhost\n10.0.0.1 nas\n";
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, outside));
    Add_Hosts("a.test", "127.0.0.2", 0);
    Add_Hosts("b.test", "127.0.0.3", 0);
    // This pass needs free space, so it has to run before the disk is filled.
    Pass();
    const QByteArray withBlock = Testing::ReadBytes(hostsPath);
    ASSERT_TRUE(withBlock.contains("127.0.0.3 b.test"));

    // Filled up to the last byte.
    {
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray chunk(4096, 'x');
        // The flush is essential, since QFile would otherwise accept the bytes into its buffer and
        // hide the full disk. Blocks of 4096 bytes go first.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
        const QByteArray byte(1, 'x');
        // Single bytes then use up whatever was too small for a whole block.
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }
    Add_Hosts("longer-than-before.test", "127.0.0.4", 0);
    // The request is finished with a failure here; the text must be what it was before.
    Pass();
    EXPECT_EQ(Testing::ReadBytes(hostsPath), withBlock);

    Clear_Hosts();
    EXPECT_EQ(Testing::ReadBytes(hostsPath), outside);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "hosts"}));
    // Unmounted before the temporary folder is removed, as a mounted folder could not be deleted.
    EXPECT_EQ(::umount2(QFile::encodeName(disk).constData(), MNT_DETACH), 0);
}

TEST_F(HostsQueue, FinishedRequestsLeaveAfterTheirDelayAndAPassWithoutWorkTouchesNothing)
{
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, "127.0.0.1 localhost\n"));
    Add_Hosts("a.test", "127.0.0.2", 0);
    Pass();
    const QByteArray afterFirst = Testing::ReadBytes(hostsPath);
    // Ten seconds before its delay is over the request stays; once the clock passes it, a tick alone
    // takes it away.
    Request(1)["ctime"].SetVal(Request(1)["ctime"].Val().ToInt64() - 140000);
    // The request now looks 140000 ms old against a delay of 150000, so it stays. Nothing is
    // pending, so this is a single tick.
    Pass();
    EXPECT_TRUE((*App)["host_queue"].IsSet(1));
    // 140000 and 11000 make 151000 ms, just past the delay.
    Clock::Advance(11000);
    EXPECT_TRUE(Testing::ServeUntil(
        [&] {
            Update_Hosts();
            return !(*App)["host_queue"].IsSet(1);
        },
        20000));
    // The clock is shared by the whole program, so later tests would inherit the advance.
    Clock::Reset();
    // The block carries a date line, and equal bytes show that neither the waiting ticks nor the
    // removal rewrote the file.
    EXPECT_EQ(Testing::ReadBytes(hostsPath), afterFirst);
}

TEST_F(HostsQueue, AHugeFileIsWarnedAboutOnceAndStillRewritten)
{
    QByteArray lines;
    // The bound is inclusive, which makes 100001 lines.
    for (int i = 0; i <= 100000; ++i) {
        lines += "10.1.0.1 host" + QByteArray::number(i) + ".lan\n";
    }
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, lines));
    Add_Hosts("a.test", "127.0.0.2", 0);
    Pass();
    EXPECT_TRUE((*App)["dnsfail"].Val().ToBool());
    // Every one of the many outside lines must come back unchanged and in order after the block.
    EXPECT_TRUE(Testing::ReadBytes(hostsPath).endsWith("# CORVANE: END OF THE LIST\n" + lines));
}

TEST_F(HostsQueue, AnUnwritableFileIsReportedOnEveryRequestOfThePass)
{
    // A folder where the file should be: no user, root included, can write it.
    ASSERT_TRUE(QDir().mkpath(hostsPath));
    Add_Hosts("a.test", "127.0.0.2", 3);
    // A removal shares the pass with an addition, so the one failure has to reach both kinds of
    // request.
    Add_Hosts("", "127.0.0.9", 0);
    Pass();
    for (const qint64 id : {1, 2}) {
        EXPECT_TRUE(Request(id)["done"].Val().ToBool());
        EXPECT_TRUE(Request(id)["error"].Val().ToString().startsWith("Failed to change the hosts file: "))
            << Request(id)["error"].Val().ToString().toStdString();
    }
    // The failed write must not have replaced or removed what stood in the file's place.
    EXPECT_TRUE(QFileInfo(hostsPath).isDir());
}

// The module start's wait: each request in turn until its pass has run, with no thread held; only a
// failure of the waiter's own command is recorded on it, and the program's stop ends every wait.
TEST_F(HostsQueue, AWaiterSeesItsRequestsFinishAndRecordsOnlyItsOwnFailure)
{
    (*App)["modules_commands"].Add(5);
    // A wait ends as soon as the program is no longer running, so the state has to be set before
    // the first wait.
    RunState = Running;
    struct TWait
    {
        std::optional<bool> written;
    };
    // The result is held by both the callback and the test, which lets the callback run at any
    // later time.
    const auto wait = [](QList<std::int64_t> ids, std::int64_t command) {
        auto result = std::make_shared<TWait>();
        WhenHostsWritten(ids, command, [result](bool written) { result->written = written; });
        return result;
    };
    // Serves events until the waiter is told or 20 seconds pass, and returns an empty result on
    // timeout. With passes false no rewrite is started, so an answer must come from the waiting
    // itself.
    const auto serveTicks = [](const std::shared_ptr<TWait> &waiter, bool passes = true) {
        const QDeadlineTimer deadline(20000);
        while (!waiter->written && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (passes) {
                Update_Hosts();
            }
        }
        return waiter->written;
    };

    const auto written = wait({Add_Hosts("a.test", "127.0.0.2", 5)}, 5);
    EXPECT_FALSE(written->written) << "not before the pass has run";
    EXPECT_EQ(serveTicks(written), std::optional<bool>(true));
    // The answer is there when the call returns: an empty list is told at once, without an event
    // being served.
    EXPECT_EQ(wait({}, 5)->written, std::optional<bool>(true)) << "nothing to wait for";

    // A folder in the file's place makes the following rewrite fail.
    ASSERT_TRUE(QFile::remove(hostsPath));
    ASSERT_TRUE(QDir().mkpath(hostsPath));
    // This request belongs to command 9 and stands first in the list, while the waiter is command
    // 5. Its failure may end up in the result but not on command 5's entry.
    const std::int64_t other = Add_Hosts("b.test", "127.0.0.3", 9);
    const std::int64_t own = Add_Hosts("c.test", "127.0.0.4", 5);
    const auto failed = wait({other, own, Add_Hosts("d.test", "127.0.0.4", 5)}, 5);
    EXPECT_EQ(serveTicks(failed), std::optional<bool>(false));
    // The entry names the hosts file as the object and keeps the general description apart from
    // the detailed message.
    TAssoc &command = (*App)["modules_commands"][5];
    EXPECT_TRUE(command["error"].Val().ToBool());
    EXPECT_EQ(command["error_object"].Val().ToString(), hostsPath);
    EXPECT_EQ(command["error_description"].Val().ToString(), "Failed to change the hosts file");

    // Seen without a pass of the queue: a request taken out of it, and the program's stop.
    const auto gone = wait({Add_Hosts("e.test", "127.0.0.5", 5)}, 5);
    (*App)["host_queue"].Clear();
    // A request that has vanished from the queue counts as written.
    EXPECT_EQ(serveTicks(gone, false), std::optional<bool>(true));
    const auto stopped = wait({Add_Hosts("f.test", "127.0.0.6", 5)}, 5);
    RunState = ExitRequested;
    // Stopping gives true as well, although nothing was written, so the answer alone does not
    // prove that the names are in the file.
    EXPECT_EQ(serveTicks(stopped, false), std::optional<bool>(true));
    // RunState is global and is put back for the tests that follow.
    RunState = Running;
}

// A start's domain names wake no pass of their own: the wait for them does, after the start's own names
// are queued, and the one pass it wakes writes them all.
TEST_F(HostsQueue, RequestsQueuedForALaterWaitAreWrittenOnceWaitedFor)
{
    (*App)["modules_commands"].Add(5);
    RunState = Running;
    // Clears any wake left over from earlier, which would spoil the check that none is pending.
    MainPass::TakeWakes();
    // The wake only posts the pass to the event loop. Run directly, it would start a rewrite
    // inside the call that woke it, before the remaining names are queued.
    MainPass::SetWake([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                MainPass::TakeWakes();
                Update_Hosts();
            },
            Qt::QueuedConnection);
    });
    const std::int64_t domain = Add_Hosts("a.test", "127.0.0.2", 5, HostsWake::WhenWaitedFor);
    const std::int64_t alias = Add_Hosts("www.a.test", "127.0.0.2", 5, HostsWake::WhenWaitedFor);
    EXPECT_FALSE(MainPass::WakePending()) << "nobody waits for them yet";
    const std::int64_t own = Add_Hosts("php", "127.0.0.2", 5);
    // From here on the deferred names are waited for too. Nothing has served events yet, so the
    // pass finds all three.
    const auto told = Wait({domain, alias, own}, 5);
    EXPECT_TRUE(Testing::ServeUntil([&] { return told->has_value(); }, 20000));
    EXPECT_EQ(*told, std::optional<bool>(true));
    EXPECT_EQ(BlockEntries(), (QStringList{"127.0.0.2 a.test", "127.0.0.2 www.a.test", "127.0.0.2 php"}));

    // Waited for alone, they still get their pass.
    const auto alone = Wait({Add_Hosts("b.test", "127.0.0.3", 5, HostsWake::WhenWaitedFor)}, 5);
    EXPECT_TRUE(Testing::ServeUntil([&] { return alone->has_value(); }, 20000));
    // The names of a later pass are put before those already in the block.
    EXPECT_EQ(BlockEntries().first(), "127.0.0.3 b.test");
    // The callback would otherwise outlive this test and start passes in others; the wake it may
    // have left is taken away as well.
    MainPass::SetWake({});
    MainPass::TakeWakes();
}

// The main tick's pass: the rewrite runs on the pool, so the main thread serves its events while the
// file refuses it, and a request queued meanwhile waits for the next rewrite.
TEST_F(HostsQueue, ThePoolsRewriteLeavesTheMainThreadFreeAndLaterRequestsWaitForTheNext)
{
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, "127.0.0.1 localhost\n"));
    // Another process holding the file: every attempt fails until it lets go.
    const int holder = ::open(QFile::encodeName(hostsPath).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Such a lock belongs to the opened file, not to the process, so it shuts out the queue's own
    // opening even though both are in one program.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const std::int64_t first = Add_Hosts("a.test", "127.0.0.2", 5);
    const auto told = Wait({first}, 5);
    // Starts the rewrite and returns, although the file is locked.
    Update_Hosts();
    int beats = 0;
    QTimer beat;
    beat.setInterval(1);
    // Each beat is a timer event served by the main thread. Three of them while the lock is held
    // show that it is not blocked.
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start();
    EXPECT_TRUE(Testing::ServeUntil([&] { return beats >= 3; }, 20000));
    EXPECT_FALSE(Done(first));
    EXPECT_FALSE(told->has_value());

    const std::int64_t later = Add_Hosts("b.test", "127.0.0.3", 0);
    // A tick during a running rewrite must neither start a second one nor add the new request to
    // the first.
    Update_Hosts();
    ::close(holder);
    // Closing the descriptor released the lock, so a further attempt of the same rewrite gets
    // through.
    ASSERT_TRUE(Testing::ServeUntil([&] { return told->has_value(); }, 20000));
    EXPECT_TRUE(**told);
    EXPECT_EQ(Request(first)["error"].Val().ToString(), QString());
    EXPECT_FALSE(Done(later)) << "taken while the first rewrite was in flight";
    EXPECT_EQ(BlockEntries(), (QStringList{"127.0.0.2 a.test", "127.0.0.1 localhost"}));

    // The later request needs a tick of its own, which is possible now that the first rewrite has
    // finished.
    Update_Hosts();
    ASSERT_TRUE(Testing::ServeUntil([&] { return Done(later); }, 20000));
    EXPECT_EQ(BlockEntries(), (QStringList{"127.0.0.3 b.test", "127.0.0.2 a.test", "127.0.0.1 localhost"}));
}

TEST_F(HostsQueue, AFailedRewriteOnThePoolReachesItsRequestItsWaiterAndTheLog)
{
    const QString logPath = dir.filePath("general.log");
    // Open returns an error text, and an empty one means success.
    ASSERT_EQ(Log::Logger.Open(logPath, Platform::LockedOpenMode::Empty), "");
    (*App)["modules_commands"].Add(5);
    ASSERT_TRUE(QDir().mkpath(hostsPath));
    const std::int64_t own = Add_Hosts("c.test", "127.0.0.4", 5);
    const auto told = Wait({own}, 5);

    Update_Hosts();
    ASSERT_TRUE(Testing::ServeUntil([&] { return told->has_value(); }, 20000));
    EXPECT_FALSE(**told);
    const QString error = Request(own)["error"].Val().ToString();
    const QString prefix = "Failed to change the hosts file: ";
    ASSERT_TRUE(error.startsWith(prefix)) << error.toStdString();
    // The request and the command that waited for it carry the same full text, reason included.
    EXPECT_EQ((*App)["modules_commands"][5]["error_msg"].Val().ToString(), error);

    // Closed before it is read back from disk.
    Log::Logger.Close();
    const QString log = Testing::ReadText(logPath);
    // One failed rewrite gives one report, however many attempts it took.
    EXPECT_EQ(log.count("Message: Failed to change the hosts file"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Object: " + hostsPath));
    // What follows the prefix is the bare reason, which the log shows on a line of its own.
    EXPECT_TRUE(log.contains("Reason: " + error.mid(prefix.size())));
}

} // namespace

// The fixture sits in the unnamed namespace above, whose names can still be used in the rest of
// this file.
TEST_F(HostsQueue, TheTickPassesOverFinishedRequestsUntilOneMayLeaveOrOneIsAdded)
{
    ASSERT_TRUE(Testing::WriteBytes(hostsPath, "127.0.0.1 localhost\n"));
    // Has to agree with the delay the queue itself uses, or the ages set below would mean
    // something else.
    constexpr qint64 RemovalDelayMs = 150000;
    // Backdates a request so that it may leave after ms milliseconds; a negative value makes it
    // overdue. With 60000 it looks 90000 ms old.
    const auto leavesIn = [&](qint64 id, qint64 ms) {
        Request(id)["ctime"].SetVal(Utils::OS_UnixTimeInMs() - RemovalDelayMs + ms);
    };
    const std::int64_t first = Add_Hosts("a.test", "127.0.0.2", 0);
    Update_Hosts();
    ASSERT_TRUE(Testing::ServeUntil([&] { return Done(first); }, 20000));

    // The tick that finds only finished requests learns when the first may leave; until then the
    // ticks look no further, so a request made older meanwhile stays.
    leavesIn(first, 60000);
    Update_Hosts();
    // Overdue by a second now, yet the next tick keeps it, because it goes by the time noted
    // before and does not read the entry again.
    leavesIn(first, -1000);
    Update_Hosts();
    EXPECT_TRUE((*App)["host_queue"].IsSet(first));

    // A new request is taken by the next tick, which also sees that the old one may leave.
    const std::int64_t second = Add_Hosts("b.test", "127.0.0.3", 0);
    Update_Hosts();
    // Checked straight after the tick, with no events served between: the old request is removed
    // by the tick itself, not when the rewrite finishes.
    EXPECT_FALSE((*App)["host_queue"].IsSet(first));
    ASSERT_TRUE(Testing::ServeUntil([&] { return Done(second); }, 20000));
    // The old name stays in the file: removing a finished request takes it out of the queue, not
    // its line out of the block.
    EXPECT_EQ(BlockEntries(), (QStringList{"127.0.0.3 b.test", "127.0.0.2 a.test", "127.0.0.1 localhost"}));

    // And a finished request leaves once its time has come, with the ticks alone.
    leavesIn(second, 1000);
    // The clock is not moved here, so the ticks run for about a second of real time until the
    // request may go.
    EXPECT_TRUE(Testing::ServeUntil(
        [&] {
            Update_Hosts();
            return !(*App)["host_queue"].IsSet(second);
        },
        20000));
}

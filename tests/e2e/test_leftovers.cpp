// No temporary copy of the program outlives a run: none after a clean start and exit, and those that a
// killed run left are taken away by the next start, while files of other programs and installations
// next to them stay.

#include "appscope.h"
#include "core/globals.h"
#include "core/tempcopy.h"
#include "e2efixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr int StartTimeout = 30000;
// The folders the program writes its own files in; the demo's hosts file is data/hosts.
const QStringList Folders{QStringLiteral("system"), QStringLiteral("data")};

// Names in the folders that look like a temporary copy: ours, or one beside a file the program writes.
QStringList TemporaryLooking(const TInstallationCopy &copy)
{
    static const QRegularExpression copyName(
        QStringLiteral("^\\.corvane-|^(program|menu|system|modules)\\.dat\\.\\w{6}$|^hosts\\.\\w{6}$"));
    QStringList found;
    for (const QString &folder : Folders) {
        for (const QString &name :
             QDir(copy.Path(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (copyName.match(name).hasMatch()) {
                found << folder + u'/' + name;
            }
        }
    }
    return found;
}

// Runs the program until its API answers; false when it did not within the start limit.
bool StartAndWait(const TInstallationCopy &copy, TRunningProgram &program)
{
    for (int waited = 0; program.Running() && waited < StartTimeout; waited += 100) {
        if (Cvn(copy, {QStringLiteral("modules")}).first == 0) {
            return true;
        }
        ::usleep(100000);
    }
    return false;
}

TEST(E2ELeftovers, NoTemporaryCopyOutlivesACleanRunOrAKilledOne)
{
    TInstallationCopy copy;
    ASSERT_TRUE(copy.Error().isEmpty()) << copy.Error().toStdString();
    {
        TRunningProgram program(copy.Program());
        ASSERT_TRUE(StartAndWait(copy, program)) << program.ErrorOutput().toStdString();
        EXPECT_EQ(Cvn(copy, {QStringLiteral("exit")}).first, 0);
        ASSERT_TRUE(program.WaitForExit(StartTimeout));
    }
    EXPECT_EQ(TemporaryLooking(copy), QStringList()) << "after a clean run";

    {
        TRunningProgram program(copy.Program());
        ASSERT_TRUE(StartAndWait(copy, program)) << program.ErrorOutput().toStdString();
        program.Kill();
    }
    // A kill that lands while the program writes may leave a copy of its own; the next start takes
    // those away as well.
    const QStringList leftByTheKill = TemporaryLooking(copy);
    // What a run killed while it wrote leaves, named as the program names its copies.
    const Testing::TAppScope globals(QFileInfo(copy.Root()).canonicalFilePath(),
                                     Testing::TAppScope::Tree::None);
    QStringList made;
    for (const char *target : {"system/program.dat", "system/system.dat", "data/hosts", "data/cvn.conf"}) {
        QByteArray path = TempCopyTemplate(QFile::encodeName(copy.Path(QString::fromLatin1(target))));
        const int fd = CreateTempCopy(path.data(), 0600);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
        made << QFile::decodeName(path);
    }
    const QStringList foreign{QStringLiteral("data/.corvane-0123456789ab.hosts.Ab12Cd"),
                              QStringLiteral("data/hosts.Ab12Cd"), QStringLiteral("system/notes.txt.Ab12Cd")};
    for (const QString &name : foreign) {
        ASSERT_TRUE(copy.Write(name, "not the program's"));
    }

    TRunningProgram program(copy.Program());
    ASSERT_TRUE(StartAndWait(copy, program)) << program.ErrorOutput().toStdString();
    // The running program may be writing a file of its own right now, so its copies are looked at by
    // name here and all of them once it has ended.
    for (const QString &path : made) {
        EXPECT_FALSE(QFileInfo::exists(path)) << "the start left " << path.toStdString();
    }
    for (const QString &name : leftByTheKill) {
        EXPECT_FALSE(QFileInfo::exists(copy.Path(name))) << "the start left " << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(copy.Path(foreign[2])));
    EXPECT_EQ(Cvn(copy, {QStringLiteral("exit")}).first, 0);
    ASSERT_TRUE(program.WaitForExit(StartTimeout));
    EXPECT_EQ(TemporaryLooking(copy), (QStringList{foreign[0], foreign[1]}))
        << "the start took this installation's copies away and nothing else";
}

} // namespace

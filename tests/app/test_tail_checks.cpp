/*
 * Tests the checks that may stop the server from being used: the kind of disk, the file system and
 * the path of the installation root. CheckInstallation takes its input from the const and
 * system_settings nodes of App and from root_dir, writes failures to the general log and clears
 * ServStarted. The fixture sets up a state that passes, and each test changes only what it is
 * about.
 */
#include "app/checks.h"
#include "platform/volume.h"
#include "tail_fixture.h"

#include <gtest/gtest.h>

using namespace Tarn;

namespace {

class InstallationChecks : public Testing::TTailTest
{
protected:
    void SetUp() override
    {
        TTailTest::SetUp();
        // In the log each of these keys shows up as its name followed by " text", which is what
        // the tests search for.
        AddLang({"err_invalid_disk_type", "err_invalid_fs_type", "err_invalid_fs_state",
                 "err_invalid_fs_state_2", "err_failed_syscall", "err_invalid_root_dir"});
        TAssoc &constants = (*App)["const"];
        constants.Add("disk_type", int(Platform::dtFixed));
        constants.Add("partition_type", QStringLiteral("ext4"));
        (*App)["system_settings"]["path_check"].SetVal(true);
        // The flag has to be set beforehand, because CheckInstallation does nothing while it is
        // false.
        ServStarted = true;
    }
};

} // namespace

TEST(RootPath, RuleOfTheInstallationRoot)
{
    // The length limit includes the slash: 31 digits make 32 characters and pass, 32 digits make
    // 33 and fail. A lone slash is refused, but one character after it is enough. Letters, digits
    // and the signs - _ . + pass, whereas spaces, backslashes and letters beyond ASCII do not.
    const struct
    {
        const char *path;
        bool valid;
    } cases[] = {
        {"/srv/stack-2", true},
        {"/opt/A_B/C.D+E", true},
        {"/o", true},
        {"/1234567890123456789012345678901", true},
        {"/12345678901234567890123456789012", false},
        {"", false},
        {"/", false},
        {"relative/path", false},
        {"C:\\Corvane", false},
        {"/home/with space", false},
        {"/home/b\\s", false},
        {"/home/\xd0\xb4\xd0\xbe\xd0\xbc", false},
        {"/home/caf\xc3\xa9", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Starter::IsPathValid(QString::fromUtf8(c.path)), c.valid) << c.path;
    }
}

TEST_F(InstallationChecks, ALocalDiskWithASupportedFileSystemPasses)
{
    root_dir = "/srv/corvane";
    Starter::CheckInstallation();
    EXPECT_TRUE(ServStarted);
    EXPECT_FALSE(GeneralLog().contains("ERROR")) << GeneralLog().toStdString();
}

TEST_F(InstallationChecks, EachFailureIsReportedAndClearsTheServerFlag)
{
    const struct
    {
        int diskType;
        const char *fileSystem;
        const char *root;
        bool pathCheck;
        QStringList reports;
    } cases[] = {
        {Platform::dtRemote,
         "nfs4",
         "/srv/corvane",
         true,
         {"err_invalid_disk_type text", "err_invalid_fs_type text"}},
        {Platform::dtOptical, "ext4", "/srv/corvane", true, {"err_invalid_disk_type text"}},
        {Platform::dtFixed, "vfat", "/srv/corvane", true, {"err_invalid_fs_type text"}},
        {Platform::dtFixed, "fuse.sshfs", "/srv/corvane", true, {"err_invalid_fs_type text"}},
        {Platform::dtFixed, "ext4", "/srv/with space", true, {"err_invalid_root_dir text"}},
    };
    for (const auto &c : cases) {
        // The log is emptied for each case, as the number of errors is counted below.
        EmptyLog();
        (*App)["const"]["disk_type"].SetVal(c.diskType);
        (*App)["const"]["partition_type"].SetVal(QString::fromLatin1(c.fileSystem));
        (*App)["system_settings"]["path_check"].SetVal(c.pathCheck);
        root_dir = QString::fromLatin1(c.root);
        // The previous case cleared the flag, and without setting it again nothing would be
        // checked.
        ServStarted = true;
        Starter::CheckInstallation();
        EXPECT_FALSE(ServStarted) << c.fileSystem;
        const QString log = GeneralLog();
        // The count catches surplus reports as well as absent ones. The first case expects two, so
        // a wrong disk type does not keep the file system from being checked.
        EXPECT_EQ(log.count("ERROR"), c.reports.size()) << log.toStdString();
        for (const QString &report : c.reports) {
            EXPECT_TRUE(log.contains(report)) << report.toStdString();
        }
    }
}

TEST_F(InstallationChecks, PathCheckOffAcceptsAnyRoot)
{
    (*App)["system_settings"]["path_check"].SetVal(false);
    // With the path check on, the space alone would make this root fail.
    root_dir = "/home/user/with space/\xc3\xa9";
    Starter::CheckInstallation();
    EXPECT_TRUE(ServStarted);
}

TEST_F(InstallationChecks, NothingRunsWithoutTheServer)
{
    ServStarted = false;
    (*App)["const"]["disk_type"].SetVal(int(Platform::dtRemote));
    Starter::CheckInstallation();
    EXPECT_FALSE(ServStarted);
    // The remote disk would be reported if the check ran, so an empty log proves that it did not.
    EXPECT_EQ(GeneralLog(), "");
}

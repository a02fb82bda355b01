/*
 * Checks the last stage of the program's start: queueing a command for each module, and
 * Starter::ReadInstallationAndStart with its timers and its refusal of a foreign environment. The
 * fixture puts the settings into App and creates Core, whose timers the tests inspect directly.
 * The globals Started and RunState act as gates, so tests set them before the call and read
 * RunState again to see whether the start was given up.
 */
#include "app/mainwindow.h"
#include "app/tail.h"
#include "core/utils_system.h"
#include "tail_fixture.h"
#include "windows/updatecheck.h"

#include <QDir>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Tarn;

namespace {

// Core is created last in SetUp, after the settings are in App, and is deleted before the base
// class cleans up.
class StartupTail : public Testing::TTailTest
{
protected:
    void SetUp() override
    {
        TTailTest::SetUp();
        AddLang({"err_failed_del_obj", "err_broken_start_env"});
        TAssoc &settings = (*App)["settings"];
        TAssoc &general = settings["general"];
        general.Add("api_ip", QString());
        general.Add("api_domain", "corvane");
        general.Add("use_hosts_file", true);
        TAssoc &menu = settings["menu"];
        menu.Add("show_tray_icon", false);
        menu.Add("show_projects_in_groups", true);
        (*App)["system_settings"]["tasks_timeout"].SetVal(15);
        Core = new TCore;
    }
    void TearDown() override
    {
        delete Core;
        Core = nullptr;
        TTailTest::TearDown();
    }

    // Adds a record with the enabled flag alone, the field that decides between the on and init
    // commands.
    void AddModule(const QString &name, bool enabled) { (*App)["modules"].Add(name).Add("enabled", enabled); }
};

} // namespace

TEST_F(StartupTail, ModulesAreQueuedInNaturalOrderOnWhenEnabledElseInit)
{
    // The modules are added out of order on purpose, so the expected order can only come from
    // sorting.
    AddModule("b", false);
    AddModule("A10", false);
    AddModule("A9", true);
    Started = true;
    EXPECT_TRUE(Starter::QueueModules());

    TAssoc &queue = (*App)["modules_commands"];
    QStringList queued;
    // The keys are walked in ascending numeric order, which is the order of queueing.
    for (const Variant &id : queue.IntAscKeys()) {
        TAssoc &entry = queue[id];
        EXPECT_TRUE(entry["system"].Val().ToBool());
        queued << entry["module"].Val().ToString() + ' ' + entry["command"].Val().ToString();
    }
    // Natural order compares 9 with 10 as numbers, so A9 precedes A10; a plain text comparison
    // would put A10 first.
    EXPECT_EQ(queued, QStringList({"A9 on", "A10 init", "b init"}));
}

TEST_F(StartupTail, NothingIsQueuedWithoutStartedOrWhileStopping)
{
    AddModule("web", true);
    // Started has not been set yet, so this is the first gate. The second call passes it and is
    // stopped by RunState instead.
    EXPECT_FALSE(Starter::QueueModules());
    Started = true;
    RunState = RestartRequested;
    EXPECT_FALSE(Starter::QueueModules());
    EXPECT_EQ((*App)["modules_commands"].Count(), 0);
}

TEST_F(StartupTail, WithoutTheServerTheProgramRunsOnWithoutReadingTheInstallation)
{
    // A file inside a nested folder shows that the console folder is emptied with its subfolders.
    // The log merely serves as a file that exists and can be copied.
    QDir().mkpath(root_dir + "/data/cli/old");
    QFile::copy(LogFile(), root_dir + "/data/cli/old/x.bat");
    AddModule("web", true);

    // A true result means the program keeps running, even though Started stays false and neither
    // queue gets an entry.
    EXPECT_TRUE(Starter::ReadInstallationAndStart());

    EXPECT_FALSE(Started);
    EXPECT_TRUE(selfchecked);
    EXPECT_EQ(RunState, Running);
    EXPECT_TRUE(QDir(root_dir + "/data/cli").isEmpty()) << "the console folder is emptied always";
    EXPECT_EQ((*App)["host_queue"].Count(), 0);
    EXPECT_EQ((*App)["modules_commands"].Count(), 0);
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 2 * 1 + 500);
    // The setting is in seconds and the timer counts milliseconds: 15 becomes 15000.
    EXPECT_EQ(Core->TaskTimer->interval(), 15000);
    EXPECT_TRUE(Core->TaskTimer->isActive());
    EXPECT_FALSE(GeneralLog().contains("ERROR")) << GeneralLog().toStdString();
}

TEST_F(StartupTail, ATaskTimeOutOfZeroRegistersNoTasks)
{
    (*App)["system_settings"]["tasks_timeout"].SetVal(0);
    EXPECT_TRUE(Starter::ReadInstallationAndStart());
    EXPECT_FALSE(Core->TaskTimer->isActive());
}

TEST_F(StartupTail, UpdateChecksAreArmedOnlyWhenSwitchedOnAndAProgramIdExists)
{
    struct TCase
    {
        bool on;
        const char *programId;
        bool armed;
    };
    // A check made a moment ago: the handler only arms the timer, no request leaves.
    (*App)["system_settings"]["last_check"].SetVal(Utils::OS_UnixTimeInMs());
    (*App)["settings"]["general"].Add("update_check");
    for (const TCase &test : {TCase{true, "abc", true}, TCase{false, "abc", false}, TCase{true, "", false}}) {
        // The first row arms the timer. Without the stop it would still be active in the next two
        // rows, which expect it idle.
        Core->UpdateTimer->stop();
        (*App)["settings"]["general"]["update_check"].SetVal(test.on);
        (*App)["system_settings"]["program_id"].SetVal(QString::fromLatin1(test.programId));
        EXPECT_TRUE(Starter::ReadInstallationAndStart());
        EXPECT_EQ(Core->UpdateTimer->isActive(), test.armed) << test.on << test.programId;
        // An armed timer alone is fine; a busy checker would mean that a request had been sent.
        EXPECT_FALSE(Core->UpdateCheck->Busy());
    }
}

TEST_F(StartupTail, AnInheritedEnvironmentOtherThanSystemIsFatal)
{
    // The comparison is exact: system in lower case is refused just like Work, and only System
    // passes at the end.
    for (const char *value : {"system", "Work"}) {
        // The old record is removed first so that each round sees a single value.
        App->Remove("environment_init_array");
        App->Add("environment_init_array").Add("CVN_ACTIVE_ENV", QString::fromLatin1(value));
        // The round before left RunState at ExitRequested, which would hide whether this one sets
        // it.
        RunState = Running;
        EXPECT_FALSE(Starter::ReadInstallationAndStart()) << value;
        EXPECT_EQ(RunState, ExitRequested);
        EXPECT_FALSE(selfchecked);
        EXPECT_TRUE(GeneralLog().contains("err_broken_start_env text"));
    }
    App->Remove("environment_init_array");
    App->Add("environment_init_array").Add("CVN_ACTIVE_ENV", "System");
    RunState = Running;
    EXPECT_TRUE(Starter::ReadInstallationAndStart());
}

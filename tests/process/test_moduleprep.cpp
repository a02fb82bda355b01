// The start step: refusals, the profile reload, the user state of user commands, the frozen
// supervision values and the copies handed to the start task.

#include "core/meminifile.h"
#include "process/processcontroller.h"
#include "runtime/mainpass.h"
#include "supervisorfixture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <optional>
#include <vector>

using namespace Tarn;
using namespace Tarn::Testing;
using ProcessController::Scheduler;

namespace {

class StartStep : public SupervisorTest
{
protected:
    std::optional<Launcher::StartInputs> handedOver;

    void SetUp() override
    {
        SupervisorTest::SetUp();
        ProcessController::SetStartHandOver([this](Launcher::StartInputs inputs) { handedOver = inputs; });
    }
    void TearDown() override
    {
        ProcessController::SetStartHandOver({});
        SupervisorTest::TearDown();
    }

    void WriteProfile(const QString &module, const QString &profile, const QStringList &main = {})
    {
        QStringList lines = QStringList{"[main]",
                                        "",
                                        "ip = 127.0.1.20 127.0.1.21",
                                        "port = 8081",
                                        "start_command = sleep 60",
                                        "start_directory = {root_dir}",
                                        "max_probation_fails = 4",
                                        "probation = 10"} +
                            main;
        if (!main.filter(QRegularExpression("^start_command *=")).isEmpty())
            lines.removeAt(4);
        ASSERT_TRUE(WriteBytes(root_dir + "/config/" + module + "/" + profile + "/settings.ini",
                               "\xEF\xBB\xBF" + lines.join("\r\n").toUtf8() + "\r\n"));
    }

    QString UserState(const QString &module, const QString &key)
    {
        return TMemIniFile(root_dir + "/config/" + module + "/module.ini").ReadString("main", key, "-");
    }
};

TEST_F(StartStep, AUserOnOfADisabledModuleEnablesItAndHandsCopiesToTheStartTask)
{
    AddModule("web", false);
    WriteProfile("web", "default");
    const qint64 id = QueueCommand("web", "on");
    Scheduler();

    ASSERT_TRUE(handedOver.has_value()) << GeneralLog().toStdString();
    const Launcher::StartInputs &in = *handedOver;
    EXPECT_EQ(in.ModuleName, "web");
    EXPECT_EQ(in.Command, "sleep 60");
    EXPECT_EQ(in.ip, "127.0.1.20 127.0.1.21");
    EXPECT_EQ(in.profile, "default");
    EXPECT_EQ(in.root_dir, root_dir);
    EXPECT_EQ(in.cmd_dir, root_dir);
    EXPECT_EQ(in.CmdNum, id);
    EXPECT_EQ(in.state_time, 946674001000);
    EXPECT_TRUE(in.mod_enable);
    EXPECT_TRUE(in.can_multi);
    EXPECT_TRUE(in.can_ipv6);
    EXPECT_EQ(in.domains, nullptr);
    EXPECT_EQ(in.domain_pattern, (*App)["const"]["domain_pattern"].Val().ToString());
    EXPECT_FALSE(in.domain_pattern.isEmpty());
    EXPECT_EQ(in.http_port, "8080");
    EXPECT_EQ(in.https_port, "8443");
    TAssoc configs(true);
    configs.FromJSON(in.configs); // a JSON text of the node, no reference into App
    TAssoc &module = Module("web");
    EXPECT_TRUE(module["enabled"].Val().ToBool());
    EXPECT_EQ(UserState("web", "enabled"), "1");
    EXPECT_EQ(module["in_use"].Val().ToInt64(), id);
    EXPECT_EQ(module["tmp_ip"].Val().ToString(), "127.0.1.20 127.0.1.21");
    EXPECT_EQ(module["tmp_max_probation_fails"].Val().ToInt64(), 4);
    EXPECT_EQ(module["tmp_probation"].Val().ToInt64(), 10000);

    // The start task reports; the next pass finishes the entry.
    Entry(id)["done"].SetVal(true);
    Scheduler();
    EXPECT_TRUE(Finished(id));
    EXPECT_EQ(Entry(id)["result"].Val().ToString(), "web (default): <mod_successfully_launched>");
    EXPECT_EQ(module["in_use"].Val().ToInt64(), 0);
}

TEST_F(StartStep, AnAskedForProfileTakesTheFolderSpelling)
{
    AddModule("web", true);
    WriteProfile("web", "default");
    WriteProfile("web", "dev");
    const qint64 id = QueueCommand("web", "on", false, "Dev");
    Scheduler();
    ASSERT_TRUE(handedOver.has_value()) << GeneralLog().toStdString();
    EXPECT_EQ(handedOver->profile, "dev");
    EXPECT_EQ(Entry(id)["profile"].Val().ToString(), "dev");
    EXPECT_EQ(Module("web")["profile"].Val().ToString(), "dev");
    EXPECT_EQ(UserState("web", "profile"), "dev");
}

TEST_F(StartStep, SystemCommandsAndInitsLeaveTheUserStateAlone)
{
    AddModule("web", false)["defected"].SetVal(true);
    AddModule("db", false);
    WriteProfile("web", "default");
    WriteProfile("db", "default");
    QueueCommand("web", "on", true);
    QueueCommand("db", "init");
    Scheduler();
    EXPECT_EQ(UserState("web", "enabled"), "-");
    EXPECT_EQ(UserState("db", "enabled"), "-");
    EXPECT_FALSE(Module("web")["enabled"].Val().ToBool());
    EXPECT_TRUE(Module("web")["defected"].Val().ToBool());
    ASSERT_TRUE(handedOver.has_value());
    EXPECT_FALSE(handedOver->mod_enable); // the last one handed over: db, only initialised
}

TEST_F(StartStep, RefusalsAreFinishedInTheNextPassWithTheirReport)
{
    struct Case
    {
        const char *command;
        bool enabled;
        bool running;
        bool stopping;
        const char *message;
        bool warning;
    };
    const Case cases[] = {
        {"init", false, true, false, "<err_failed_execute_command>", true},
        {"on", true, true, false, "<activation_not_possible>", true},
        {"on", false, false, true, "<command_processing_stopped>", true},
        {"on", false, false, false, "<err_mod_profile_not_found>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.message);
        (*App)["modules"].Clear();
        Queue().Clear();
        handedOver.reset();
        QDir(root_dir + "/config/web").removeRecursively();
        AddModule("web", c.enabled);
        if (std::string(c.message) != "<err_mod_profile_not_found>") {
            WriteProfile("web", "default");
        }
        if (c.running) {
            Module("web")["handle"].SetVal(Variant(quint64(4194304 + 1))); // never reached: refused first
        }
        RunState = c.stopping ? ExitRequested : Running;
        const qint64 id = QueueCommand("web", c.command, true);
        Scheduler();
        EXPECT_FALSE(handedOver.has_value());
        EXPECT_EQ(Entry(id)["error_msg"].Val().ToString(), c.message);
        EXPECT_EQ(Entry(id)["error_not_defect"].Val().ToBool(), c.warning);
        Scheduler();
        EXPECT_TRUE(Finished(id));
        EXPECT_EQ(Module("web")["defected"].Val().ToBool(), !c.warning);
        Module("web")["handle"].SetVal(Variant(Platform::NoProcess));
        RunState = Running;
    }
}

TEST_F(StartStep, AnExclusiveModuleDoesNotStartBesideAnotherEnabledOneOfItsCategory)
{
    AddModule("mysql", false, "db")["exclusive"].SetVal(true);
    AddModule("maria", true, "db");
    WriteProfile("mysql", "default");
    const qint64 on = QueueCommand("mysql", "on");
    Scheduler();
    EXPECT_FALSE(handedOver.has_value());
    EXPECT_EQ(Entry(on)["error_msg"].Val().ToString(), "<err_start_mod_twice>");
    // The user "on" has enabled it before the check.
    EXPECT_EQ(UserState("mysql", "enabled"), "1");
    Scheduler();
    const qint64 init = QueueCommand("mysql", "init");
    Scheduler();
    EXPECT_TRUE(handedOver.has_value());
    EXPECT_FALSE(Entry(init)["error"].Val().ToBool());
}

TEST_F(StartStep, AProfileFolderWithAnInvalidNameIsReportedAndSkipped)
{
    AddModule("web", true);
    WriteProfile("web", "default");
    WriteProfile("web", "Bad Name");
    QueueCommand("web", "on", true);
    Scheduler();
    EXPECT_TRUE(handedOver.has_value());
    EXPECT_TRUE(GeneralLog().contains("Bad Name"));
    EXPECT_FALSE(Module("web")["profiles"].IsSet("Bad Name"));
}

// A MySQL server in the module's bin/ is refused beside the user's option file, unless its command line
// makes it read none: --no-defaults or --defaults-file with a file, as the first option.
TEST_F(StartStep, AMySqlServerStartsBesideTheUsersOptionFileOnlyWhenItReadsNone)
{
    const struct
    {
        const char *server;
        const char *command;
        bool refused;
    } cases[] = {
        {"mysqld", "{root_dir}/modules/db/bin/mysqld", true},
        {"mysqld", "{root_dir}/modules/db/bin/mysqld --port=3306 --defaults-file=/db/my.cnf", true},
        {"mariadbd", "{root_dir}/modules/db/bin/mariadbd \"--defaults-file=\"", true},
        {"mariadbd", "\"{root_dir}/modules/db/bin/mariadbd\" \"--defaults-file=/db/my files/my.cnf\"", false},
        {"mariadbd", "{root_dir}/modules/db/bin/start-db --no-defaults --port=3306", false},
    };
    const QByteArray home = qgetenv("HOME");
    const QString fakeHome = root_dir + "/home";
    ASSERT_TRUE(WriteBytes(fakeHome + "/.my.cnf", "[mysqld]\n"));
    qputenv("HOME", QFile::encodeName(fakeHome));
    AddModule("db", true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        handedOver.reset();
        QDir(root_dir + "/modules/db/bin").removeRecursively();
        ASSERT_TRUE(WriteBytes(root_dir + "/modules/db/bin/" + c.server, ""));
        WriteProfile("db", "default", {QString("start_command = ") + c.command});
        const qint64 on = QueueCommand("db", "on", true);
        Scheduler();
        Scheduler();
        EXPECT_EQ(handedOver.has_value(), !c.refused);
        EXPECT_EQ(Entry(on)["error_object"].Val().ToString(), c.refused ? fakeHome + "/.my.cnf" : "");
        EXPECT_EQ(Entry(on)["error_msg"].Val().ToString(), c.refused ? "<err_mysql_cnf_bad_place>" : "");
        Module("db")["in_use"].SetVal(0);
    }
    qputenv("HOME", home);
}

// Two web servers' starts queued, a domain whose completion marks it defected and a stale console
// file; the starts' inputs go into started.
class WebServerStarts : public StartStep
{
protected:
    std::vector<Launcher::StartInputs> started;

    void SetUp() override
    {
        StartStep::SetUp();
        ProcessController::SetStartHandOver(
            [this](Launcher::StartInputs inputs) { started.push_back(inputs); });
        TAssoc &domain = (*App)["domains"].Add("site.test");
        domain.Add("project_enabled", false);
        domain.Add("superdefect", true);
        domain.Add("defected", false);
        domain.Add("http_engine", "nginx");
        TAssoc &plain = (*App)["domains"].Add("plain.test");
        plain.Add("project_enabled", false);
        plain.Add("superdefect", false);
        plain.Add("defected", false);
        for (const char *name : {"nginx", "apache"}) {
            AddModule(name, true)["http_engine"].SetVal(true);
            WriteProfile(name, "default");
            QueueCommand(name, "on", true);
        }
        ASSERT_TRUE(WriteBytes(root_dir + "/data/cli/projects_data.bat", "stale"));
    }

    // Both started with the completed domains that have engines, holding one copy of them.
    void ExpectStartedWithOneCompletedCopy()
    {
        ASSERT_EQ(started.size(), 2u) << GeneralLog().toStdString();
        ASSERT_NE(started[0].domains, nullptr);
        EXPECT_TRUE(ChildValue(ChildOrEmpty(*started[0].domains, "site.test"), "defected").ToBool())
            << "completed before the hand-over";
        EXPECT_FALSE(started[0].domains->IsSet("plain.test")) << "no start reads a domain without engines";
        EXPECT_EQ(started[1].domains, started[0].domains) << "one copy, not one each";
    }
    QByteArray ConsoleFile() const { return ReadBytes(root_dir + "/data/cli/projects_data.bat"); }
    // Both switched on again after they ended, in a pass of their own.
    void StartBothAgain()
    {
        started.clear();
        for (const char *name : {"nginx", "apache"}) {
            Module(name)["in_use"].SetVal(0);
            QueueCommand(name, "on", true);
        }
        Scheduler();
    }
};

// The starts of web servers in one pass: the domains are completed and their console files written before
// the first hand-over, and all starts hold one copy of them.
TEST_F(WebServerStarts, InOnePassShareTheDomainsCopy)
{
    Scheduler();
    ExpectStartedWithOneCompletedCopy();
    EXPECT_FALSE(ConsoleFile().isEmpty());
    EXPECT_NE(ConsoleFile(), "stale");
}

// A later pass hands its starts the copy that the earlier starts still hold while the domains stay as
// they were, and a new copy once they changed.
TEST_F(WebServerStarts, ALaterPassKeepsTheHeldCopyUntilTheDomainsChange)
{
    Scheduler();
    ASSERT_EQ(started.size(), 2u) << GeneralLog().toStdString();
    const std::shared_ptr<const TAssoc> held = started[0].domains;
    const auto startAgain = [this] {
        StartBothAgain();
        ASSERT_EQ(started.size(), 2u) << GeneralLog().toStdString();
        EXPECT_EQ(started[1].domains, started[0].domains);
    };
    startAgain();
    EXPECT_EQ(started[0].domains, held) << "the domains did not change";
    (*App)["domains"]["site.test"].Add("dip", "127.0.0.9");
    startAgain();
    ASSERT_NE(started[0].domains, held);
    EXPECT_EQ(ChildValue(ChildOrEmpty(*started[0].domains, "site.test"), "dip").ToString(), "127.0.0.9");
    EXPECT_FALSE(held->Child("site.test")->IsSet("dip"))
        << "the copy the earlier starts hold stays as it was";
}

// The copy holds what the start stages read of a domain, subtrees whole, and nothing else, so that a
// change elsewhere in a record keeps the copy the earlier starts hold.
TEST_F(WebServerStarts, CopyWhatTheStartStagesReadOfADomain)
{
    TAssoc &site = (*App)["domains"]["site.test"];
    site.Add("realhost", "Site.test");
    site.Add("webhost", "site.test");
    site.Add("host_aliases").Add(0, "www.site.test");
    Scheduler();
    ASSERT_EQ(started.size(), 2u) << GeneralLog().toStdString();
    const std::shared_ptr<const TAssoc> held = started[0].domains;
    const TAssoc &copied = ChildOrEmpty(*held, "site.test");
    EXPECT_EQ(ChildValue(copied, "webhost").ToString(), "site.test");
    EXPECT_EQ(ChildValue(ChildOrEmpty(copied, "host_aliases"), 0).ToString(), "www.site.test");
    EXPECT_TRUE(ChildValue(copied, "defected").ToBool());
    EXPECT_FALSE(copied.IsSet("realhost"));
    EXPECT_FALSE(copied.IsSet("superdefect"));

    site["realhost"].SetVal("SITE.test");
    StartBothAgain();
    ASSERT_EQ(started.size(), 2u) << GeneralLog().toStdString();
    EXPECT_EQ(started[0].domains, held);
}

// In slices, the projects pass and the domains' copy each take a slice of their own ahead of the
// first start, so that the event loop never waits for both together, and none of them is the slice of
// a tick, whose hosts and API passes would wait for it.
TEST_F(WebServerStarts, InSlicesHaveTheirSharedWorkDoneInSlicesOfItsOwn)
{
    const auto nextSlice = [] { QCoreApplication::processEvents(); };
    ProcessController::SchedulerInSlices();
    EXPECT_EQ(ConsoleFile(), "stale") << "the tick left the projects pass to a slice of its own";
    nextSlice();
    EXPECT_NE(ConsoleFile(), "stale") << "the projects pass ran";
    EXPECT_TRUE(started.empty());
    nextSlice();
    EXPECT_TRUE(started.empty()) << "the domains' copy had its own slice";
    for (int slice = 0; slice < 10 && started.size() < 2; ++slice)
        nextSlice();
    ExpectStartedWithOneCompletedCopy();
    Scheduler(); // ends the pass, which the next test must not go on with
}

// A woken tick that waits goes ahead of the shared work: the slice of its own waits for the tick.
TEST_F(WebServerStarts, LeaveTheirSharedWorkUntilAWokenTickHasRun)
{
    MainPass::SetWake([] {});
    ProcessController::SchedulerInSlices();
    MainPass::Wake();
    QCoreApplication::processEvents();
    EXPECT_EQ(ConsoleFile(), "stale") << "the shared work waited for the woken tick";
    MainPass::TakeWakes();
    ProcessController::SchedulerInSlices();
    EXPECT_EQ(ConsoleFile(), "stale");
    QCoreApplication::processEvents();
    EXPECT_NE(ConsoleFile(), "stale") << "the projects pass ran after the tick";
    MainPass::SetWake({});
    Scheduler();
}

} // namespace

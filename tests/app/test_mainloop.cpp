#include "app/mainwindow.h"
#include "app/program.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/signals.h"
#include "projects/hostsblock.h"
#include "runtime/mainpass.h"

#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace Tarn;

namespace {

// Counts the close requests that reach a window.
class CloseCounter : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        closes += event->type() == QEvent::Close;
        return false;
    }
};

// No App to start with: a test that needs one builds the tree it is about.
class MainLoop : public ::testing::Test
{
protected:
    void SetUp() override { app.emplace(QString(), Testing::TAppScope::Tree::None); }
    void TearDown() override { app.reset(); }

    std::optional<Testing::TAppScope> app;
};

// The main window as start-up leaves it: the main tick runs.
void StartMainWindow()
{
    Core = new TCore;
    Core->GeneralTimer->start();
}

TEST_F(MainLoop, AnExitRequestStopsThroughTheSupervisorAndShutsDownOnce)
{
    CloseCounter counter;
    QWidget otherWindow;
    int ticksOnExitPath = 0;
    StartMainWindow();
    Core->installEventFilter(&counter);
    selfchecked = true;
    QTimer::singleShot(0, [&] {
        otherWindow.show();
        Core->ExitMenuItemClick();
    });
    // Stands in for the supervisor: it reports every module stopped after a few ticks on the exit path.
    QTimer supervisor;
    QObject::connect(&supervisor, &QTimer::timeout, [&] {
        if (RunState < 1 && ++ticksOnExitPath == 3) {
            EXPECT_FALSE(otherWindow.isVisible()) << "stopping hides every window";
            EXPECT_FALSE(can_exit);
            ready_to_exit = true;
        }
    });
    supervisor.start(300);

    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(Core, nullptr) << "the main window is freed when the loop ends";
    EXPECT_EQ(counter.closes, 1);
    EXPECT_TRUE(can_exit);
    EXPECT_EQ(RunState, ExitRequested);
}

TEST_F(MainLoop, AFailedStartShutsDownAtTheFirstTick)
{
    StartMainWindow();
    RunState = ExitRequested;
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(Core, nullptr);
    EXPECT_TRUE(can_exit);
}

TEST_F(MainLoop, ATickThatThrowsIsReportedAndTheTimerGoesOn)
{
    QTemporaryDir dir;
    ASSERT_EQ(Log::Logger.Open(dir.filePath("general.log"), Platform::LockedOpenMode::Empty), "");
    App = std::make_unique<TAssoc>(true);
    App->Add("settings").Add("general").Add("use_hosts_file", "maybe"); // no Boolean: reading it raises
    selfchecked = true;
    TCore core;

    core.GeneralTimerTimer();
    EXPECT_TRUE(core.GeneralTimer->isActive());
    core.GeneralTimerTimer();
    EXPECT_TRUE(core.GeneralTimer->isActive());
    Log::Logger.Close();

    QFile log(dir.filePath("general.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("ERROR"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("GeneralTimerTimer"));
}

TEST_F(MainLoop, TheTickWritesTheHostsFileOnlyWhenItIsInUse)
{
    struct Case
    {
        const char *setting; // nullptr: not in the settings at all
        bool written;
    };
    const Case cases[] = {{nullptr, false}, {"false", false}, {"true", true}};
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString hosts = dir.filePath("hosts");
        {
            QFile file(hosts);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("127.0.0.1 localhost\n");
        }
        App = std::make_unique<TAssoc>(true);
        TAssoc &general = App->Add("settings").Add("general");
        if (c.setting != nullptr) {
            general.Add("use_hosts_file", QString(c.setting) == "true");
        }
        App->Add("const").Add("hostsfile", hosts);
        App->Add("dnsfail", false);
        App->Add("host_queue");
        App->Add("modules_commands");
        const std::int64_t request = HOSTS::Add_Hosts("shop.test", "127.0.0.5", 0);
        selfchecked = true;
        TCore core;

        core.GeneralTimerTimer();
        // The rewrite runs on the pool and is finished from the event loop.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ((*App)["host_queue"][request]["done"].Val().ToBool(), c.written) << c.setting;
        QFile file(hosts);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().contains("shop.test"), c.written) << c.setting;
        EXPECT_TRUE(core.GeneralTimer->isActive());
    }
}

TEST_F(MainLoop, WindowsOnlyHideUntilShutdownAllowsThemToClose)
{
    QPointer<TCore> core = new TCore;
    core->show();
    EXPECT_FALSE(core->close());
    EXPECT_FALSE(core->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(core.isNull());

    can_exit = true;
    EXPECT_TRUE(core->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(core.isNull());
}

// A normal run never shows the main window: its debug view is made when it is first shown.
TEST_F(MainLoop, TheDebugViewIsMadeWhenTheWindowIsShownAndOkFillsItWithTheTree)
{
    App = std::make_unique<TAssoc>(true);
    App->Add("lang").Add("wait_until_prog_fin", "Wait until the program has finished");
    TCore core;
    EXPECT_EQ(core.findChild<QPlainTextEdit *>(), nullptr);
    core.show();
    auto *memo = core.findChild<QPlainTextEdit *>("Memo1");
    auto *ok = core.findChild<QPushButton *>("Button1");
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(memo->isVisible());
    ok->click();
    EXPECT_TRUE(memo->toPlainText().contains("wait_until_prog_fin")) << memo->toPlainText().toStdString();
    core.hide();
    core.show();
    EXPECT_EQ(core.findChildren<QPlainTextEdit *>().size(), 1) << "made once";
}

TEST_F(MainLoop, EndOfSessionSignalsTakeTheExitPathOnlyWhileRunning)
{
    App = std::make_unique<TAssoc>(true);
    App->Add("lang").Add("wait_until_prog_fin", "Wait until the program has finished");
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        RunState = Running;
        TCore core;
        core.CVNMenu->addAction("Apache");
        // Connected after the window's own handler, so it counts signals the window has handled.
        int handled = 0;
        QObject::connect(core.findChild<Platform::TerminationSignals *>(),
                         &Platform::TerminationSignals::received, [&] { ++handled; });
        raise(signalNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, 20000)) << signalNumber;
        EXPECT_EQ(RunState, ExitRequested);
        EXPECT_EQ(core.TrayIcon->contextMenu(), core.EmptyMenu);
        EXPECT_TRUE(core.CVNMenu->isEmpty());
        EXPECT_EQ(core.TrayIcon->toolTip(), "Wait until the program has finished");

        // a restart asked for meanwhile is not turned into an exit
        RunState = RestartRequested;
        raise(signalNumber);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 2; }, 20000)) << signalNumber;
        EXPECT_EQ(RunState, RestartRequested);
    }
}

TEST_F(MainLoop, ExitAndRestartRequestsOverrideEachOther)
{
    TCore core;
    core.RestartMenuItemClick();
    EXPECT_EQ(RunState, RestartRequested);
    core.ExitMenuItemClick();
    EXPECT_EQ(RunState, ExitRequested);
    core.RestartMenuItemClick();
    EXPECT_EQ(RunState, RestartRequested);
    EXPECT_EQ(core.TrayIcon->contextMenu(), core.EmptyMenu);
}

// A wake runs a pass as soon as the main thread is free, not at the next tick; wakes that come before
// it make one pass, from any thread; a program that stops keeps its tick's pace.
TEST_F(MainLoop, WakesBeforeAPassRunItOnceAtOnceWhileRunning)
{
    TCore core;
    // The tick itself does not come during the test.
    core.GeneralTimer->start(3600000);
    const std::uint64_t before = MainPass::EndedCount();
    MainPass::Wake();
    MainPass::Wake();
    std::thread([] { MainPass::Wake(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(MainPass::EndedCount(), before + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(MainPass::EndedCount(), before + 1);
    EXPECT_TRUE(core.GeneralTimer->isActive());

    core.GeneralTimer->start(3600000);
    RunState = ExitRequested;
    MainPass::Wake();
    QCoreApplication::processEvents();
    EXPECT_EQ(MainPass::EndedCount(), before + 1);
}

} // namespace

/*
 * Gives a test of the projects an installation root of its own, so it does not see the files,
 * records or log text of another test. SetUp makes the folders first, then the App tree over them,
 * then the logs; TearDown closes the logs before it drops the tree. In between, a test writes
 * project files and registers modules through the helpers, runs the code under test, and reads the
 * results from App or from the log files.
 */
#pragma once

// A small installation in a temporary folder with the App of test_projectsapp.h and the general and
// scheduler logs opened in its logs folder.

#include "core/log.h"
#include "test_projectsapp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace ProjectsTest {

using namespace Tarn;
using Testing::WriteBytes;

class TProjectsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fTemp.isValid());
        Root = fTemp.path();
        QDir().mkpath(Root + "/data/cli");
        QDir().mkpath(Root + "/logs");
        QDir().mkpath(Root + "/home");
        // The scope has to come first, because FillProjectsApp writes into the App tree that it
        // sets up.
        app.emplace(Root);
        ASSERT_EQ(FillProjectsApp(Root), "");
        ASSERT_EQ(Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty), "");
        ASSERT_EQ(Log::SchedulerLogger.Open(Root + "/logs/scheduler.log", Platform::LockedOpenMode::Empty),
                  "");
    }

    void TearDown() override
    {
        Log::Logger.Close();
        Log::SchedulerLogger.Close();
        app.reset();
    }

    TAssoc &Settings(const char *section) { return (*App)["settings"][section]; }
    TAssoc &Domains() { return (*App)["domains"]; }
    TAssoc &Domain(const QString &key) { return (*App)["domains"][key]; }

    // Reads the file anew at each call, so a text taken earlier does not show later reports.
    QString GeneralLog() const { return QString::fromUtf8(ReadBytes(Root + "/logs/general.log")); }
    QString SchedulerLog() const { return QString::fromUtf8(ReadBytes(Root + "/logs/scheduler.log")); }

    // Writes a project folder home/<name> with .cvn/project.ini and, when given, the other files.
    QString AddProject(const QString &name, const QByteArray &projectIni, const QByteArray &envIni = {},
                       const QByteArray &tasksIni = {})
    {
        const QString folder = Root + "/home/" + name;
        EXPECT_TRUE(WriteBytes(folder + "/.cvn/project.ini", projectIni));
        // An empty text means no file at all; a test that needs an empty env.ini or tasks.ini has
        // to write it itself.
        if (!envIni.isEmpty()) {
            EXPECT_TRUE(WriteBytes(folder + "/.cvn/env.ini", envIni));
        }
        if (!tasksIni.isEmpty()) {
            EXPECT_TRUE(WriteBytes(folder + "/.cvn/tasks.ini", tasksIni));
        }
        return folder;
    }

    void AddModule(const QString &name, bool phpEngine, bool httpEngine)
    {
        TAssoc &module = (*App)["modules"].Add(name);
        module.Add("php_engine", phpEngine);
        module.Add("http_engine", httpEngine);
    }

    QString Root;

private:
    QTemporaryDir fTemp;
    std::optional<Testing::TAppScope> app;
};

} // namespace ProjectsTest

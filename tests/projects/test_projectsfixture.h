#pragma once

// A small installation in a temporary folder with the App that start-up would have built for it: the
// top-level nodes, the constants with the Linux path pattern, the shipped program settings and
// English texts, and the general and scheduler logs opened in its logs folder.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/langfile.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ProjectsTest {

using namespace Tarn;

// CTest hands the source folder over in the environment; the Qt test module also compiles it in.
inline QString SourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_SOURCE_DIR");
    return !fromEnvironment.isEmpty() ? fromEnvironment
                                      : QDir::cleanPath(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../.."));
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class TProjectsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fTemp.isValid());
        Root = fTemp.path();
        root_dir = Root;
        QDir().mkpath(Root + "/data/cli");
        QDir().mkpath(Root + "/logs");
        QDir().mkpath(Root + "/home");
        BuildApp();
        ASSERT_EQ(Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty), "");
        ASSERT_EQ(Log::SchedulerLogger.Open(Root + "/logs/scheduler.log", Platform::LockedOpenMode::Empty),
                  "");
    }

    void TearDown() override
    {
        Log::Logger.Close();
        Log::SchedulerLogger.Close();
        App.reset();
    }

    TAssoc &Settings(const char *section) { return (*App)["settings"][section]; }
    TAssoc &Domains() { return (*App)["domains"]; }
    TAssoc &Domain(const QString &key) { return (*App)["domains"][key]; }

    QString GeneralLog() const { return QString::fromUtf8(ReadBytes(Root + "/logs/general.log")); }
    QString SchedulerLog() const { return QString::fromUtf8(ReadBytes(Root + "/logs/scheduler.log")); }

    // Writes a project folder home/<name> with .cvn/project.ini and, when given, the other files.
    QString AddProject(const QString &name, const QByteArray &projectIni, const QByteArray &envIni = {},
                       const QByteArray &tasksIni = {})
    {
        const QString folder = Root + "/home/" + name;
        WriteBytes(folder + "/.cvn/project.ini", projectIni);
        if (!envIni.isEmpty())
            WriteBytes(folder + "/.cvn/env.ini", envIni);
        if (!tasksIni.isEmpty())
            WriteBytes(folder + "/.cvn/tasks.ini", tasksIni);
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
    void BuildApp()
    {
        App = std::make_unique<TAssoc>(true);
        for (const char *node : {"var", "const"})
            App->Add(node);
        App->Add("enable_all_modules", false);
        App->Add("enable_all_extensions", false);
        for (const char *node :
             {"domains", "modules", "domains_original", "addons", "mcats", "acats", "dcats", "tcats"})
            App->Add(node);
        App->Add("node", QString());
        for (const char *node :
             {"modules_commands", "tasks", "domains_urls", "host_queue", "templates", "menu"})
            App->Add(node);
        App->Add("dnsfail", false);
        App->Add("environment", QString());
        App->Add("environment_init_array");
        App->Add("environment_init_proc", QString());
        App->Add("environment_init_cmd", QString());
        App->Add("environment_array");
        App->Add("win_allowed_env_proc", QString());
        for (const char *node :
             {"menu_settings", "system_settings", "settings", "d_errors", "win_versions", "lang"})
            App->Add(node);

        TAssoc &constants = (*App)["const"];
        constants.Add("version", "1.0.0");
        constants.Add("root_drive", QString());
        constants.Add("root_path", Root);
        constants.Add("domain_pattern", "^[a-z\\d\\.\\-]{2,63}$");
        constants.Add("path_pattern", "^[a-z\\d\\.\\+\\-/_]+$");
        TAssoc &var = (*App)["var"];
        var.Add("modules_list", QString());
        var.Add("addons_list", QString());
        var.Add("all_modules", 0);

        (*App)["settings"].FromJSON(
            QString::fromUtf8(ReadBytes(SourceDir() + "/installation/system/program.dat"))
                .remove(QChar(0xFEFF)));
        ASSERT_EQ(Menu::ReadLangFile(SourceDir() + "/installation/system/lang"), "");
    }

    QTemporaryDir fTemp;
};

} // namespace ProjectsTest

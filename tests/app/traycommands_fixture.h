#pragma once

// The tray's commands on a copy of the demo installation that the program's own start-up and readers
// have read, with two web servers and a PHP module made from the demo's heartbeat module, and a
// stand-in program that records its arguments, folder and environment. A fake tray counts the menu
// rebuilds.

#include "api/api.h"
#include "api/apiverbs.h"
#include "app/server.h"
#include "app/shutdown.h"
#include "app/starter.h"
#include "appscope.h"
#include "catalogue/addons.h"
#include "catalogue/catalogfolders.h"
#include "catalogue/environment.h"
#include "catalogue/menufile.h"
#include "catalogue/modules.h"
#include "catalogue/profiles.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "faketray.h"
#include "files.h"
#include "projects/clifiles.h"
#include "projects/projectspass.h"
#include "runtime/lang.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <optional>

namespace Tarn::Testing {

// Its arguments one a line in <>, then its folder and its environment, moved into place at the end.
inline const QByteArray RecorderScript = "#!/bin/sh\n"
                                         "out=\"$(dirname \"$0\")/record\"\n"
                                         "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > \"$out.tmp\"\n"
                                         "printf 'folder=%s\\n' \"$PWD\" >> \"$out.tmp\"\n"
                                         "env >> \"$out.tmp\"\n"
                                         "mv \"$out.tmp\" \"$out\"\n";

class TTrayCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fTemp.isValid());
        // No App of the scope's own: start-up builds it and the program's close frees it.
        fGlobals.emplace(QString(), TAppScope::Tree::None);
        Root = fTemp.path();
        const QString installation = qEnvironmentVariable("CORVANE_SOURCE_DIR") + "/installation";
        ASSERT_TRUE(CopyTree(installation, Root, {"logs", "temp", "run", "data/cli", "bin/corvane"}));
        AddServerModule("Web-A", "http_engine", true);
        AddServerModule("Web-B", "http_engine", false);
        AddServerModule("PHP-X", "php_engine", false);
        ASSERT_TRUE(WriteExecutable(Root + "/bin/recorder", RecorderScript));
        qputenv("CORVANE_INHERITED_MARK", "from the program's start");
        ASSERT_TRUE(Starter::RunStartupStages(Root, {}));
    }

    void TearDown() override
    {
        // A start's last step runs on the main thread, so the events are served while the pool drains.
        while (!QThreadPool::globalInstance()->waitForDone(10)) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        qunsetenv("CORVANE_INHERITED_MARK");
        Starter::CloseProgram();
        Log::Logger.Close();
        Log::SchedulerLogger.Close();
        Log::WebLogger.Close();
        fGlobals.reset();
    }

    // A module that serves projects, made from the demo's heartbeat module.
    void AddServerModule(const QString &name, const char *flag, bool enabled)
    {
        ASSERT_TRUE(CopyTree(Root + "/modules/heartbeat", Root + "/modules/" + name,
                             {"corvane_data/menu.ini", "corvane_data/lang"}));
        ASSERT_TRUE(CopyTree(Root + "/config/heartbeat", Root + "/config/" + name));
        const QString descriptor = Root + "/modules/" + name + "/corvane_data/module.ini";
        ASSERT_TRUE(WriteBytes(descriptor, ReadBytes(descriptor) + flag + " = on\r\n"));
        ASSERT_TRUE(WriteBytes(Root + "/config/" + name + "/module.ini",
                               QByteArray("[main]\r\n\r\nprofile = default\r\nenabled = ") +
                                   (enabled ? "1" : "0") + "\r\n"));
    }

    // Reads the installation as start-up does and starts the program's run.
    void Read()
    {
        ASSERT_TRUE(Starter::ReadProgramMenu());
        ASSERT_EQ(Env::Prepare_Environment(), "");
        Catalogue::InitAddons();
        Catalogue::InitModules();
        // What the supervisor's first "init" of each module loads.
        for (const Variant &name : (*App)["modules"].AscKeys()) {
            for (const QString &profile : Catalogue::SubFolders(Root + "/config/" + name.ToString())) {
                Catalogue::Initialize((*App)["modules"][name.ToString()], name.ToString(), profile);
            }
        }
        Projects::InitProjects(false);
        API::RegisterApiVerbs();
        RunState = Running;
        Started = true;
        shed_cntr = 0;
        (*App)["modules_commands"].Clear();
    }

    // Queues a command text as the tray does and runs one dispatcher pass.
    std::int64_t Run(const QString &api)
    {
        const std::int64_t id = API::CMDAdd({.api = api});
        API::ApiScheduler();
        return id;
    }

    TAssoc &Entry(std::int64_t id) { return (*App)["modules_commands"][id]; }

    // The module commands queued, "module:command:profile" in id order.
    QStringList ModuleCommands()
    {
        QStringList commands;
        TAssoc &queue = (*App)["modules_commands"];
        for (const Variant &key : queue.IntAscKeys()) {
            TAssoc &entry = queue[key];
            if (!entry["module"].Val().ToString().isEmpty()) {
                commands << entry["module"].Val().ToString() + ":" + entry["command"].Val().ToString() + ":" +
                                entry["profile"].Val().ToString();
            }
        }
        return commands;
    }

    // The tag of the menu item of that section below App['menu'][level] (any depth).
    static qint64 ItemTag(TAssoc &level, const QString &section)
    {
        for (const Variant &key : level.AscKeys()) {
            TAssoc &child = level[key];
            if (child.IsSet("tag")) {
                if (key.ToString().endsWith("---" + section)) {
                    return child["tag"].Val().ToInt64();
                }
            } else if (const qint64 tag = ItemTag(child, section); tag != 0) {
                return tag;
            }
        }
        return 0;
    }
    qint64 ItemTag(const char *level, const QString &section)
    {
        return ItemTag((*App)["menu"][level], section);
    }

    // What the stand-in program recorded; empty when it did not run within the limit.
    QStringList Record(int timeoutMs = 30000)
    {
        const QString path = Root + "/bin/record";
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(path) && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        const QStringList lines = ReadText(path).split(u'\n');
        QFile::remove(path);
        return lines;
    }

    TAssoc &Domain(const QString &key) { return (*App)["domains"][key]; }
    QString GeneralLog() const { return ReadText(Root + "/logs/general.log"); }

    QString Root;
    FakeTray tray;

private:
    QTemporaryDir fTemp;
    std::optional<TAppScope> fGlobals;
};

} // namespace Tarn::Testing

/*
 * Builds everything the settings window depends on in a temporary folder, in the order in which
 * the parts need each other: files on disk, the open log, the environment, App with its settings
 * and texts, and the window last. TearDown takes them down starting with the window. A test
 * changes the stored settings with Store, lets Show bring the window up again, works its controls
 * by object name through Find and Click, and reads the outcome back from disk with Stored or
 * GeneralLog.
 */
#pragma once

// A temporary installation for the settings window: the shipped program.dat, menu.dat and their
// defaults, the English language texts, a hosts file, the general log and a private autostart folder;
// App holds what the window reads, and the window has its start-up texts.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "files.h"
#include "runtime/lang.h"
#include "windows/settingsfile.h"
#include "windows/settingsform.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarn::Testing {

class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        // CORVANE_SOURCE_DIR has to name the source tree; when it is unset the path starts at
        // /installation and the copies below fail.
        const QString shipped = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/installation/");
        for (const char *file : {"system/program.dat", "system/default/program.dat", "system/menu.dat",
                                 "system/default/menu.dat", "system/lang/English.ini"}) {
            Copy(shipped + QString::fromLatin1(file), Path(file));
        }
        WriteBytes(Path("data/hosts"), "127.0.0.1 localhost\n");
        ASSERT_TRUE(QDir().mkpath(Path("logs")));
        ASSERT_EQ(Log::Logger.Open(Path("logs/general.log"), Platform::LockedOpenMode::Empty), "");
        // Autostart entries live under this folder by the XDG rules, so the user's own are left
        // alone.
        qputenv("XDG_CONFIG_HOME", Path("config").toLocal8Bit());

        app.emplace(root);
        Started = true;
        (*App)["settings"].FromJSON(SettingsFile::ReadUtf8File(Path("system/program.dat")).text);
        App->Add("lang");
        ASSERT_EQ(ReadLangFile(Path("system/lang")), "");
        (*App)["const"].Add("hostsfile", Path("data/hosts"));
        TAssoc &modules = (*App)["modules"];
        AddModule(modules, "caddy", true, false);
        AddModule(modules, "php-fpm", false, true);
        (*App)["node"].Add("Node-20.11.1");

        form = std::make_unique<TSettingsForm>();
        form->SetStartupTexts((*App)["lang"], root);
        // A restart is only counted, so a test can check that the window asked for one.
        form->RestartRequest = [this] { ++restarts; };
    }

    void TearDown() override
    {
        form.reset();
        app.reset();
        Log::Logger.Close();
        // The variable belongs to the whole process and would otherwise go on naming a folder that
        // is removed with the fixture.
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString Path(const char *relative) const { return root + u'/' + QString::fromLatin1(relative); }

    static void Copy(const QString &from, const QString &to)
    {
        ASSERT_TRUE(QDir().mkpath(to.section(u'/', 0, -2)));
        // QFile::copy does not overwrite, so an existing target has to go first.
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }

    static void WriteBytes(const QString &path, const QByteArray &bytes)
    {
        // The qualified name reaches the free function; without it the call would find this
        // method.
        ASSERT_TRUE(Testing::WriteBytes(path, bytes));
    }

    // "<unreadable>" for a file that cannot be read, unlike an empty one.
    static QByteArray ReadBytes(const QString &path) { return Testing::ReadBytes(path, "<unreadable>"); }

    QString GeneralLog() const { return QString::fromUtf8(ReadBytes(Path("logs/general.log"))); }

    // The stored program settings as a tree.
    std::unique_ptr<TAssoc> Stored() const
    {
        return SettingsFile::ReadSettingsTree(Path("system/program.dat"));
    }

    // Rewrites one stored setting (a section's key) with value.
    void Store(const char *section, const char *key, const Variant &value)
    {
        // The whole tree is read, changed in one place and written back, so the other settings
        // stay. Only the file changes here, not the settings SetUp put into App.
        std::unique_ptr<TAssoc> tree = Stored();
        (*tree)[section][key].SetVal(value);
        ASSERT_EQ(SettingsFile::WriteUtf8File(Path("system/program.dat"), tree->ToJSON()), "");
    }

    template <typename Control> Control *Find(const char *name) const
    {
        auto *control = form->findChild<Control *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void Show()
    {
        // Showing a visible window does nothing, so it is hidden first to make each call a new
        // showing.
        form->hide();
        form->show();
    }

    void Click(const char *button) { Find<QAbstractButton>(button)->click(); }

    QString StatusText() const { return Find<QLabel>("StatusPanel1")->text(); }

    // Declared first and so destroyed last: the folder outlasts App and the window even when
    // TearDown did not reset them.
    QTemporaryDir dir;
    QString root;
    std::optional<TAppScope> app;
    std::unique_ptr<TSettingsForm> form;
    int restarts = 0;

private:
    // The two flags tell the kinds of module apart: caddy is entered as an HTTP engine, php-fpm as
    // a PHP engine.
    static void AddModule(TAssoc &modules, const char *name, bool http, bool php)
    {
        TAssoc &module = modules.Add(name);
        module.Add("http_engine", http);
        module.Add("php_engine", php);
    }
};

} // namespace Tarn::Testing

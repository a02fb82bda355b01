#pragma once

// A fixture installation for the module, addon and profile catalogues: the App nodes they read, the
// language texts of their reports, and writers for descriptors and settings files in the aligned INI
// form (UTF-8 with a byte-order mark, CR LF).

#include "catalogue/profiles.h"
#include "fixture.h"
#include "test_modules_app.h"

#include <QStringList>

namespace Tarn::Testing {

class InstallationTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        FillInstallationApp();
        ASSERT_TRUE(QDir().mkpath(root_dir + "/temp"));
        ASSERT_TRUE(QDir().mkpath(root_dir + "/system"));
    }

    void TearDown() override { CatalogueTest::TearDown(); }

    // Writes an INI file as the INI store does: lines joined by CR LF, UTF-8 with a byte-order mark.
    static void WriteIni(const QString &path, const QStringList &lines)
    {
        ASSERT_TRUE(WriteBytes(path, "\xEF\xBB\xBF" + lines.join("\r\n").toUtf8() + "\r\n"));
    }

    QString ModuleData(const QString &module) const
    {
        return root_dir + "/modules/" + module + "/corvane_data";
    }
    QString AddonData(const QString &addon) const { return root_dir + "/addons/" + addon + "/corvane_data"; }
    QString ConfigDir(const QString &module) const { return root_dir + "/config/" + module; }

    // A module with the given [main] lines (architecture and category when none are given) and its
    // config folder.
    void AddModuleFolder(const QString &module, QStringList main = {})
    {
        if (main.isEmpty())
            main = {"architecture = x64", "category = web"};
        WriteIni(ModuleData(module) + "/module.ini", QStringList{"[main]", ""} + main);
        ASSERT_TRUE(QDir().mkpath(ConfigDir(module)));
    }

    void AddAddonFolder(const QString &addon, const QStringList &lines)
    {
        WriteIni(AddonData(addon) + "/addon.ini", lines);
    }

    // The keys of a node in the order they were added.
    static QStringList KeysOf(TAssoc &node)
    {
        QStringList keys;
        for (const Variant &key : node.Keys())
            keys << key.ToString();
        return keys;
    }

    static QString Text(TAssoc &node, const QString &key) { return node[key].Val().ToString(); }
};

// The module "web" with an empty profiles node, as the supervisor leaves it before it loads them.
class ProfileTest : public InstallationTest
{
protected:
    void SetUp() override
    {
        InstallationTest::SetUp();
        TAssoc &module = (*App)["modules"].Add("web");
        module.Add("ip_separator", " ");
        module.Add("parent_module", "");
        module.Add("profile", "default");
        module.Add("profiles");
    }

    void WriteProfile(const QString &profile, const QStringList &lines)
    {
        WriteIni(ConfigDir("web") + "/" + profile + "/settings.ini", lines);
    }

    // Writes settings.ini with these [main] lines and more sections, and loads it; nullptr when it failed.
    TAssoc *Load(const QStringList &main, const QString &profile = "default", const QStringList &more = {})
    {
        WriteProfile(profile, QStringList{"[main]", ""} + main + QStringList{""} + more);
        Catalogue::Initialize((*App)["modules"]["web"], "web", profile);
        return Profiles().IsSet(profile) ? &Profiles()[profile] : nullptr;
    }

    TAssoc &Profiles() { return (*App)["modules"]["web"]["profiles"]; }
};

} // namespace Tarn::Testing

#pragma once

// A fixture installation for the module, addon and profile catalogues: the App nodes they read, the
// language texts of their reports, and writers for descriptors and settings files in the aligned INI
// form (UTF-8 with a byte-order mark, CR LF).

#include "catalogue/menufilereader.h"
#include "catalogue/profiles.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "fixture.h"
#include "menu/menufile.h"

#include <QStringList>

namespace Tarn::Testing {

class InstallationTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        menu_counter = 100000;
        Init::SetMenuFileReader(&Menu::ReadMenuFile);
        App->Add("enable_all_modules", false);
        for (const char *node : {"mcats", "acats", "menu"})
            App->Add(node);
        TAssoc &var = (*App)["var"];
        var["modules_list"].SetVal(QString());
        var["addons_list"].SetVal(QString());
        var["all_modules"].SetVal(0);
        TAssoc &constants = (*App)["const"];
        constants.Add("module_name_pattern", "^[a-z\\d\\.\\+\\-_]+$");
        constants.Add("profile_pattern", "^[a-z\\d\\.\\-\\+_]{1,32}$");
        (*App)["settings"]["general"].Add("lang", "English");
        TAssoc &modules = (*App)["settings"]["modules"];
        modules.Add("log_max_filesize", 10);
        modules.Add("log_write_title", true);
        modules.Add("max_probation_fails", 1);
        modules.Add("probation", 30);
        modules.Add("max_shutdown_time", 5);
        modules.Add("silent_mode", false);
        modules.Add("used_addons_environment");

        TAssoc &lang = (*App)["lang"];
        for (const auto &[key, text] : {std::pair{"init_modules", "Initializing modules"},
                                        {"init_extensions", "Initializing extensions"},
                                        {"err_invalid_mod_name", "Invalid module name"},
                                        {"err_init_module", "Failed to initialize the module"},
                                        {"err_init_addon", "Failed to initialize the addon"},
                                        {"err_init_profile", "Failed to initialize the profile"},
                                        {"err_failed_file_not_found", "File not found"},
                                        {"err_md_file_not_read", "The descriptor could not be read"},
                                        {"err_invalid_profile_name", "Invalid profile name"},
                                        {"err_mod_not_compatible", "The module is not compatible"},
                                        {"err_addon_not_compatible", "The addon is not compatible"},
                                        {"err_reading_lang_file", "Error reading the language file"},
                                        {"err_reading_file", "Error reading the file"},
                                        {"err_invalid_ll_val", "Invalid log level"},
                                        {"err_invalid_rll_val", "Invalid query log level"},
                                        {"err_not_installed", "Not installed"},
                                        {"err_not_installed_2", "Install it and try again."},
                                        {"already_exists", "the key already exists"}})
            lang.Add(key, text);
        ASSERT_TRUE(QDir().mkpath(root_dir + "/temp"));
        ASSERT_TRUE(QDir().mkpath(root_dir + "/system"));
    }

    void TearDown() override
    {
        Init::SetMenuFileReader(nullptr);
        CatalogueTest::TearDown();
    }

    // Writes an INI file as the INI store does: lines joined by CR LF, UTF-8 with a byte-order mark.
    static void WriteIni(const QString &path, const QStringList &lines)
    {
        WriteAll(path, "\xEF\xBB\xBF" + lines.join("\r\n").toUtf8() + "\r\n");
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
        Init::Initialize("web", profile);
        return Profiles().IsSet(profile) ? &Profiles()[profile] : nullptr;
    }

    TAssoc &Profiles() { return (*App)["modules"]["web"]["profiles"]; }
};

} // namespace Tarn::Testing

#pragma once

// What the placeholder expander, the environment and the generated files read, for the catalogue's tests
// and benchmarks: App (from the tree table of a TAppScope) filled for the installation at root_dir.

#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::Testing {

inline void FillCatalogueApp()
{
    api_hash = QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
    TAssoc &var = (*App)["var"];
    var.Add("modules_list", "mod_a mod_b");
    var.Add("addons_list", "nvm");
    var.Add("all_modules", 2);
    TAssoc &constants = (*App)["const"];
    constants.Add("version", "1.2.3");
    constants.Add("root_drive", "/:");
    constants.Add("root_path", root_dir);
    App->Add("lang");
    (*App)["system_settings"]["start_ip"].SetVal("127.0.1.10");

    TAssoc &general = (*App)["settings"]["general"];
    general.Add("api_ip", "127.127.127.127");
    general.Add("api_port", "8780");
    general.Add("api_domain", "corvane");
    general.Add("short_project_title", true);
    general.Add("terminal_ansi_fix", 0);
    TAssoc &modules = (*App)["settings"]["modules"];
    modules.Add("terminal_codepage", "65001");
    modules.Add("time_zone", "Etc/GMT-1");
    modules.Add("allowed_system_env_vars");
}

// A profile whose placeholder values are plain and distinct.
inline TAssoc &AddProfile(TAssoc &profiles, const QString &profile)
{
    TAssoc &record = profiles.Add(profile);
    record.Add("environment_cmd", "set \"A=1\"");
    record.Add("environment_cmd_clear", "set \"A=\"");
    record.Add("port", "8080");
    record.Add("ip", "127.0.1.11 127.0.1.12");
    record.Add("log_level", "info");
    record.Add("query_log_level", "empty");
    record.Add("shell_command", "sh -i");
    record.Add("web_ui_url", "http://127.0.1.11:8080/");
    record.Add("terminal_codepage", "1252");
    record.Add("time_zone", "Etc/GMT0");
    return record;
}

inline TAssoc &AddModule(const QString &name, const QString &profile = "default")
{
    TAssoc &module = (*App)["modules"].Add(name);
    module.Add("ip_separator", " ");
    module.Add("parent_module", "parent");
    module.Add("profile", profile);
    AddProfile(module.Add("profiles"), profile);
    return module;
}

} // namespace Tarn::Testing

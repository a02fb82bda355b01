#pragma once

// The App that start-up would have built for an installation at root: the top-level nodes, the
// constants with the Linux path pattern, the shipped program settings and the English texts.

#include "core/assocarrays.h"
#include "core/globals.h"
#include "files.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>

namespace ProjectsTest {

using namespace Tarn;
using Testing::ReadBytes;

// CTest hands the source folder over in the environment; without it, the folder this file lies in.
inline QString SourceDir()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_SOURCE_DIR");
    return !fromEnvironment.isEmpty() ? fromEnvironment
                                      : QDir::cleanPath(QStringLiteral(__FILE__ "/../../.."));
}

// Sets root_dir and builds App; "" or the language file's error.
inline QString BuildProjectsApp(const QString &Root)
{
    root_dir = Root;
    App = std::make_unique<TAssoc>(true);
    for (const char *node : {"var", "const"})
        App->Add(node);
    App->Add("enable_all_modules", false);
    App->Add("enable_all_extensions", false);
    for (const char *node :
         {"domains", "modules", "domains_original", "addons", "mcats", "acats", "dcats", "tcats"})
        App->Add(node);
    App->Add("node", QString());
    for (const char *node : {"modules_commands", "tasks", "domains_urls", "host_queue", "templates", "menu"})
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
        QString::fromUtf8(ReadBytes(SourceDir() + "/installation/system/program.dat")).remove(QChar(0xFEFF)));
    return Menu::ReadLangFile(SourceDir() + "/installation/system/lang");
}

} // namespace ProjectsTest

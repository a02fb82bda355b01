#pragma once

// A small installation in App for the tray menu's tests: the settings the menu reads, language texts,
// and helpers that add modules, addons, projects and menu-file items with every key the menu and the
// placeholder expander read. The recorded tray keeps what the menu asks of the tray icon.

#include "../catalogue/catalogue_app.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "faketray.h"
#include "menu/menuitems.h"
#include "openmenus.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace Tarn::Testing {

inline void FillMenuApp()
{
    FillCatalogueApp();
    (*App)["system_settings"]["min_menu_width"].SetVal("23");
    TAssoc &colours = (*App)["menu_settings"];
    colours["icon_default_black"].SetVal(0x141414);
    colours["icon_default_dir"].SetVal(0x0081F0);
    colours["icon_default_green"].SetVal(0x37AA00);
    colours["icon_default_red"].SetVal(0x1732F9);

    TAssoc &menu = (*App)["settings"]["menu"];
    for (const char *key :
         {"show_tray_icon", "show_icons", "do_not_group_single_item", "show_projects",
          "show_hr_after_projects", "show_modules", "show_modules_in_submenu", "show_hr_after_modules",
          "show_modules_in_groups", "show_addons", "show_hr_after_addons", "show_addons_in_groups"})
        menu.Add(key, true);
    for (const char *key : {"native_rendering", "show_vertiacal_divider", "show_projects_in_submenu",
                            "show_projects_in_groups", "show_addons_in_submenu"})
        menu.Add(key, false);
    menu.Add("font_size", 12);
    TAssoc &general = (*App)["settings"]["general"];
    general.Add("use_win_terminal", false);
    general.Add("keep_active", true);

    const char *texts[][2] = {{"projects", "Projects"},
                              {"modules", "Modules"},
                              {"addons", "Addons"},
                              {"tld_domains", "Top-level domains"},
                              {"projects_archive", "Archived projects"},
                              {"project_on", "Switch on"},
                              {"project_modules_on", "Modules on"},
                              {"options_aliases_menu", "Aliases"},
                              {"select_web_server", "Web server:"},
                              {"not_use", "Do not use"},
                              {"select_node_version", "Node:"},
                              {"select_php_version", "PHP:"},
                              {"project_off", "Switch off"},
                              {"select_profile", "Profile:"},
                              {"modules_all_off", "All off"},
                              {"restart", "Restart"},
                              {"exit", "Exit"}};
    for (const auto &text : texts)
        (*App)["lang"].Add(text[0], text[1]);
}

inline void Categorise(const char *cats, const QString &category, const QString &name)
{
    TAssoc &node = (*App)[cats];
    TAssoc &members = node.IsSet(category) ? node[category] : node.Add(category);
    members.Add(name);
}

// A module with the profiles given (the first active), in a category.
inline TAssoc &AddMenuModule(const QString &name, const QStringList &profiles, const QString &category,
                             bool enabled = true)
{
    TAssoc &module = AddModule(name, profiles.first());
    for (qsizetype i = 1; i < profiles.size(); ++i)
        AddProfile(module["profiles"], profiles[i]);
    for (const QString &profile : profiles)
        module["profiles"][profile].Add("ignore_shutdown_all", false);
    module.Add("enabled", enabled);
    module.Add("defected", false);
    module.Add("category", category);
    module.Add("http_engine", false);
    module.Add("php_engine", false);
    Categorise("mcats", category, name);
    return module;
}

inline TAssoc &AddMenuAddon(const QString &name, const QString &category, bool up = true)
{
    TAssoc &addon = (*App)["addons"].Add(name);
    addon.Add("state_time", up ? qint64(1700000000000) : qint64(946674001000));
    addon.Add("category", category);
    addon.Add("environment_cmd", QString());
    addon.Add("environment_cmd_clear", QString());
    Categorise("acats", category, name);
    return addon;
}

inline TAssoc &AddProject(const QString &domain, bool enabled = true, const QString &category = QString())
{
    TAssoc &record = (*App)["domains"].Add(domain);
    record.Add("tag", (*App)["domains"].Count() + 10);
    record.Add("webhost", domain);
    record.Add("project_enabled", enabled);
    record.Add("defected", false);
    record.Add("project_category", category);
    for (const char *key : {"http_engine", "php_engine", "node_engine", "app_start_command", "base_url",
                            "web_root", "project_root", "backend_ip", "backend_port", "terminal_codepage"})
        record.Add(key, QString());
    record.Add("http_port", "8080");
    record.Add("https_port", "8443");
    record.Add("tls_enabled", false);
    record.Add("base_dir", root_dir);
    record.Add("host_modules");
    record.Add("host_aliases");
    return record;
}

// A menu-file item below App['menu'][node] (".root", "projects", "modules", "addons", or a category
// node below ".root") with every field; fields given override the defaults.
inline TAssoc &AddMenuItem(TAssoc &parent, const QString &key, qint64 tag, const QString &caption,
                           const QString &command,
                           const std::vector<std::pair<const char *, Variant>> &fields = {})
{
    TAssoc &item = parent.Add(key);
    item.Add("tag", tag);
    item.Add("caption", caption);
    item.Add("work_directory", "{root_dir}");
    item.Add("hide", false);
    item.Add("icon", "gear");
    item.Add("hr_after", false);
    item.Add("hr_before", false);
    for (const char *condition : {"need_state", "need_shell", "need_category", "need_start_cmd",
                                  "need_web_ui", "need_use_wt", "need_alias"})
        item.Add(condition, QString());
    item.Add("command", command);
    item.Add("obj", QString());
    for (const auto &[name, value] : fields)
        item[name].SetVal(value);
    return item;
}

inline TAssoc &MenuNode(const char *node)
{
    TAssoc &menu = (*App)["menu"];
    return menu.IsSet(node) ? menu[node] : menu.Add(node);
}

// What the menu asked of the tray icon, with real popups that ClearMenu empties.
struct RecordedTray : FakeTray
{
    QMenu CVNMenu;
    QMenu CVNSecMenu;
    QMenu EmptyMenu;

    RecordedTray()
    {
        first = &CVNMenu;
        second = &CVNSecMenu;
        empty = &EmptyMenu;
        offered = &CVNMenu;
    }

    void ClearMenu() override
    {
        FakeTray::ClearMenu();
        CVNMenu.clear();
        CVNSecMenu.clear();
    }
};

// The handler that a click on item reaches, found by clicking it while a tray of its own records the
// click in place of the registered one; none for an entry without a handler. A disabled entry is clicked
// as if it were enabled, and keeps its state.
inline std::optional<Tray::Handler> ClickedHandler(const QAction *item)
{
    auto *entry = const_cast<QAction *>(item);
    Tray::TTray *registered = Tray::Registered();
    std::optional<Tray::Handler> handler;
    {
        FakeTray recorder;
        const bool enabled = entry->isEnabled();
        const bool checked = entry->isChecked();
        entry->setEnabled(true);
        entry->trigger();
        entry->setEnabled(enabled);
        entry->setChecked(checked);
        if (!recorder.clicks.empty()) {
            handler = recorder.clicks.front().first;
        }
    }
    if (registered != nullptr) {
        Tray::Register(registered);
    }
    return handler;
}

inline QString HandlerName(const QAction *item)
{
    static const char *names[] = {"MenuCommand",        "LogMenuItemClick",     "ConverterMenuItemClick",
                                  "PanelMenuItemClick", "RestartMenuItemClick", "ExitMenuItemClick",
                                  "DomainCommand",      "DomainOnCommand",      "DomainOffCommand",
                                  "OnProjectModules",   "AliasCommand",         "ChangeWebServ",
                                  "ChangePHP",          "ChangeNode",           "ChangeProfile",
                                  "ModuleCommand",      "AddonCommand",         "OffAllModules"};
    const auto handler = ClickedHandler(item);
    return handler ? QString::fromLatin1(names[int(*handler)]) : QString();
}

// The children of item once its submenu was opened as a user opens it: a list filled when it is about
// to show then holds its entries.
inline QList<QAction *> OpenedChildren(const QAction *item)
{
    OpenMenusShowing(item);
    if (QMenu *submenu = item->menu())
        emit submenu->aboutToShow();
    return Menu::Children(item);
}

// One line per entry, children indented by two blanks: the trimmed caption ("-" for a separator) and,
// when set, [hint], #tag, the handler, "checked" and "disabled".
inline void DumpInto(QStringList &lines, const QList<QAction *> &entries, const QString &indent)
{
    for (const QAction *entry : entries) {
        QString line = indent + Menu::Caption(entry).trimmed();
        if (!Menu::Hint(entry).isEmpty())
            line += " [" + Menu::Hint(entry) + "]";
        if (Menu::Tag(entry) != 0)
            line += " #" + QString::number(Menu::Tag(entry));
        if (const QString handler = HandlerName(entry); !handler.isEmpty())
            line += " " + handler;
        if (entry->isChecked())
            line += " checked";
        if (!entry->isEnabled())
            line += " disabled";
        lines << line;
        DumpInto(lines, OpenedChildren(entry), indent + "  ");
    }
}

inline QStringList Dump(const QMenu &menu)
{
    QStringList lines;
    DumpInto(lines, menu.actions(), QString());
    return lines;
}

} // namespace Tarn::Testing

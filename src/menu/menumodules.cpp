/*
 * Builds the modules part of the tray menu and the entry that switches modules off. AddModules
 * makes one entry for each module whose active profile exists, files it under a category group or
 * directly under the section header, and hands the header to PlaceSection. The commands and the
 * profile choice come later: FillModule runs through FillWhenShown and looks the module up again
 * by name. AddAllOff walks the same records only to decide whether its entry can be clicked.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/valuesyntax.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"
#include "runtime/lang.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace Tarn::Menu {

namespace {

constexpr SectionKeys ModuleKeys{"show_modules", "show_modules_in_submenu", "show_hr_after_modules",
                                 "show_modules_in_groups"};

// Tested before profiles is indexed by the active name; a module whose chosen profile is not among
// its profiles gets no entry.
bool HasActiveProfile(TAssoc &module)
{
    return module["profiles"].IsSet(module["profile"].Val().ToString());
}

// All conditions must hold together. obj is compared with the module name exactly, case included,
// and an empty obj fits every module. need_web_ui restricts only when it reads as true: then the
// active profile must have a web_ui_url, while an empty or false value lets the item through.
bool ShowsFor(TAssoc &item, const QString &name, TAssoc &module, TAssoc &profile)
{
    const QString obj = item["obj"].Val().ToString();
    const QString webUi = item["need_web_ui"].Val().ToString();
    return (obj.isEmpty() || obj == name) &&
           CategoryConditionHolds(item, module["category"].Val().ToString()) &&
           SwitchConditionHolds(item, "need_state", module["enabled"].Val().ToBool()) &&
           (webUi.isEmpty() || !Utils::IniReadBool(webUi) ||
            !profile["web_ui_url"].Val().ToString().isEmpty()) &&
           SwitchConditionHolds(item, "need_shell", !profile["shell_command"].Val().ToString().isEmpty()) &&
           CommandConditionsHold(item, name);
}

// Profiles are added in key order and then rearranged by SortMenuItems. With profiles A and B and
// B active, the caption ends in B, and only B is checked and has the dotted circle.
QAction *ProfileChooser(const TBuild &build, TAssoc &module)
{
    const QString active = module["profile"].Val().ToString();
    QAction *chooser = build.Entry(Lang("select_profile") + u' ' + active, QStringLiteral("gear"));
    TAssoc &profiles = module["profiles"];
    for (const Variant &key : profiles.AscKeys()) {
        const QString profile = key.ToString();
        const bool chosen = profile == active;
        QAction *choice = build.Entry(profile, chosen ? QStringLiteral("regular-circle-dot")
                                                      : QStringLiteral("regular-circle"));
        choice->setCheckable(true);
        choice->setChecked(chosen);
        Bind(choice, Tray::Handler::ChangeProfile);
        AppendChild(chooser, choice);
    }
    SortMenuItems(chooser, false);
    return chooser;
}

// The module's commands and its profile choice, from the data of now; nothing once the module or its
// profile is gone.
void FillModule(const TBuild &build, QAction *entry, const QString &name)
{
    // Checked again although AddModules did so, because the records can change between the build
    // and the moment the submenu shows.
    TAssoc *records = SectionRecords("modules");
    if (records == nullptr || !records->IsSet(name) || !HasActiveProfile((*records)[name])) {
        return;
    }
    TAssoc &module = (*records)[name];
    TAssoc &profile = module["profiles"][module["profile"].Val()];
    if (TAssoc *items = MenuItems("modules")) {
        for (const Variant &itemKey : items->AscKeys()) {
            TAssoc &item = (*items)[itemKey];
            if (ShowsFor(item, name, module, profile)) {
                AddItemCommand(build, entry, item, Tray::Handler::ModuleCommand);
            }
        }
    }
    BuildB(true, entry);
    AppendChild(entry, ProfileChooser(build, module));
}

// Whether a project of the category "hidden" keeps the module running through "switch all off".
bool KeptByHiddenProject(const QString &name)
{
    TAssoc &domains = (*App)["domains"];
    for (const Variant &key : domains.Keys()) {
        TAssoc &domain = domains[key];
        if (domain["project_category"].Val().ToString().toLower() != QStringLiteral("hidden")) {
            continue;
        }
        TAssoc &hostModules = domain["host_modules"];
        for (const Variant &hostKey : hostModules.Keys()) {
            if (hostModules[hostKey].Val().ToString().toLower() == name.toLower()) {
                return true;
            }
        }
    }
    return false;
}

// The profile test comes first because the ignore_shutdown_all lookup needs an existing active
// profile. The walk over the projects comes last and runs only when keepActive is set, as it is
// the costly part.
bool QualifiesForAllOff(const QString &name, TAssoc &module, bool keepActive)
{
    if (!HasActiveProfile(module) || !module["enabled"].Val().ToBool()) {
        return false;
    }
    if (module["profiles"][module["profile"].Val()]["ignore_shutdown_all"].Val().ToBool()) {
        return false;
    }
    return !keepActive || !KeptByHiddenProject(name);
}

} // namespace

void AddModules(TBuild &build)
{
    TAssoc *records = SectionRecords("modules");
    if (records == nullptr) {
        return;
    }
    TAssoc &modules = *records;
    TAssoc &mcats = (*App)["mcats"];
    QAction *header = build.Entry(Lang("modules"), QStringLiteral("cubes"));
    build.inserted = false;
    QSet<QAction *> groups;
    for (const Variant &key : modules.AscKeys()) {
        const QString name = key.ToString();
        TAssoc &module = modules[key];
        if (!HasActiveProfile(module)) {
            continue;
        }
        const bool defected = module["defected"].Val().ToBool();
        // The loop never clears broken, so one defective module is enough; modules skipped above
        // do not count.
        build.broken = build.broken || defected;
        QAction *entry = build.Entry(name, defected ? QStringLiteral("cvnred-triangle-exclamation")
                                                    : QStringLiteral("cube"));
        if (module["enabled"].Val().ToBool()) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
        build.inserted = true;

        const QString category = module["category"].Val().ToString();
        // IsSet is tested first, so members are counted only for a category that mcats has; a
        // module with any other category goes directly under the header.
        const bool grouped =
            mcats.IsSet(category) && GroupThreshold(mcats[category].Count(), ModuleKeys.groups);
        QAction *group = grouped ? Group(build, header, category, QStringLiteral("folder")) : nullptr;

        // The lambda can run after this function has returned, so it holds a copy of the name and
        // no reference to the module record.
        FillWhenShown(build, entry,
                      [name](const TBuild &fill, QAction *shown) { FillModule(fill, shown, name); });

        if (group != nullptr) {
            AppendChild(group, entry);
            // The set keeps a group once however many modules it receives. Its arbitrary iteration
            // order does not matter, since each group is sorted on its own.
            groups.insert(group);
        } else {
            AppendChild(header, entry);
        }
    }
    // Each group is sorted once it holds all its modules, not again after each one.
    for (QAction *group : groups) {
        SortMenuItems(group, false);
    }
    PlaceSection(build, header, ModuleKeys, true);
}

void AddAllOff(TBuild &build)
{
    TAssoc *records = SectionRecords("modules");
    if (records == nullptr) {
        return;
    }
    TAssoc &modules = *records;
    QAction *entry = build.Entry(Lang("modules_all_off"), QStringLiteral("power-off"));
    Bind(entry, Tray::Handler::OffAllModules);
    const bool keepActive = Setting("general", "keep_active");
    bool enabled = false;
    // One qualifying module is enough, so the search stops there; with none the entry is still
    // added, but disabled.
    for (const Variant &key : modules.AscKeys()) {
        if (QualifiesForAllOff(key.ToString(), modules[key], keepActive)) {
            enabled = true;
            break;
        }
    }
    entry->setEnabled(enabled);
    build.PopMenu->addAction(entry);
}

} // namespace Tarn::Menu

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/sort.h"
#include "core/valuesyntax.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "menu/traymenu.h"
#include "projects/idn.h"
#include "runtime/lang.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace Tarn::Menu {

namespace {

constexpr SectionKeys ProjectKeys{"show_projects", "show_projects_in_submenu", "show_hr_after_projects",
                                  "show_projects_in_groups"};

const QString Hidden = QStringLiteral("hidden");

TAssoc &Domains()
{
    return (*App)["domains"];
}

QString Text(TAssoc &record, const char *key)
{
    return record[key].Val().ToString();
}

bool Flag(TAssoc &record, const char *key)
{
    return record[key].Val().ToBool();
}

// The group of a project: its category, else the extension of its domain key with the dot, else the
// text for names without one.
QString Zona(const QString &domain, TAssoc &record)
{
    const QString category = Text(record, "project_category");
    if (!category.isEmpty()) {
        return category;
    }
    const qsizetype dot = domain.lastIndexOf(u'.');
    return dot < 0 ? Lang("tld_domains") : domain.mid(dot);
}

// The modules of host_modules that the installation has.
QList<TAssoc *> HostModules(TAssoc &record)
{
    TAssoc &modules = (*App)["modules"];
    TAssoc &hostModules = record["host_modules"];
    QList<TAssoc *> found;
    for (const Variant &key : hostModules.Keys()) {
        const QString name = hostModules[key].Val().ToString();
        if (modules.IsSet(name)) {
            found << &modules[name];
        }
    }
    return found;
}

QStringList ModulesFlagged(const char *flag)
{
    TAssoc &modules = (*App)["modules"];
    QStringList names;
    for (const Variant &key : modules.AscKeys()) {
        if (Flag(modules[key], flag)) {
            names << key.ToString();
        }
    }
    return names;
}

QStringList NodeVersions()
{
    QStringList names;
    if (App->IsSet("node")) {
        for (const Variant &key : (*App)["node"].AscKeys()) {
            names << key.ToString();
        }
    }
    return names;
}

// What every project's selection submenus offer, read once per build: a menu of many projects and
// modules would otherwise read the modules once per project and choice.
struct TChoices
{
    QStringList webServers = ModulesFlagged("http_engine");
    QStringList phpModules = ModulesFlagged("php_engine");
    QStringList nodeVersions = NodeVersions();
    // The marker of each module's state: green when enabled, red when defective.
    QHash<QString, QString> markers = Markers();

    static QHash<QString, QString> Markers()
    {
        QHash<QString, QString> markers;
        TAssoc &modules = (*App)["modules"];
        for (const AssocArrays::TAssocEntry &entry : modules.All()) {
            TAssoc &module = *entry.Value;
            if (Flag(module, "defected")) {
                markers.insert(entry.Key.ToString(), QStringLiteral("cvnred-"));
            } else if (Flag(module, "enabled")) {
                markers.insert(entry.Key.ToString(), QStringLiteral("cvngreen-"));
            }
        }
        return markers;
    }

    // glyph marked by the state of the module of that name.
    QString Marked(const QString &glyph, const QString &module) const
    {
        return markers.value(module) + glyph;
    }
};

// One choice of a selection submenu: a project's web server, PHP module or Node version.
struct Selection
{
    const char *captionKey;
    // The chosen value and the text the caption shows of it.
    QString chosen;
    QString shown;
    QStringList choices;
    // Choices and the submenu are marked by the state of the module they name.
    bool marked;
    Tray::Handler handler;
};

// A project's three selections, from its record as it is now.
std::array<Selection, 3> Selections(TAssoc &record, const TChoices &choices)
{
    const QString webServer = Text(record, "http_engine");
    const QString node = Text(record, "node_engine");
    const QString php = Text(record, "php_engine");
    return {{
        {"select_web_server", webServer, webServer, choices.webServers, true, Tray::Handler::ChangeWebServ},
        {"select_node_version", node, QString(node).remove(QStringLiteral("Node-"), Qt::CaseInsensitive),
         choices.nodeVersions, false, Tray::Handler::ChangeNode},
        {"select_php_version", php, QString(php).remove(QStringLiteral("PHP-"), Qt::CaseInsensitive),
         choices.phpModules, true, Tray::Handler::ChangePHP},
    }};
}

// The choices come in the order of the menu sort, so that the submenu is filled once instead of being
// filled and then rearranged.
void AddChoices(const TBuild &build, QAction *chooser, const TChoices &choices, const Selection &selection)
{
    const QString notUse = Lang("not_use");
    struct TChoice
    {
        QString caption;
        QString module;
    };
    QList<TChoice> ordered{{build.Format(notUse), QString()}};
    for (const QString &name : selection.choices) {
        ordered.append({build.Format(name), name});
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TChoice &a, const TChoice &b) { return NaturalLess(a.caption, b.caption); });
    for (const TChoice &entry : ordered) {
        const bool chosen = entry.module == selection.chosen;
        const QString circle =
            chosen ? QStringLiteral("regular-circle-dot") : QStringLiteral("regular-circle");
        QAction *choice = build.Entry(entry.module.isEmpty() ? notUse : entry.module,
                                      selection.marked ? choices.Marked(circle, entry.module) : circle);
        choice->setCheckable(true);
        choice->setChecked(chosen);
        Bind(choice, selection.handler);
        AppendChild(chooser, choice);
    }
}

// FillWhenShown with the record that domain has then; nothing once the domain is gone.
void FillProjectWhenShown(const TBuild &build, QAction *entry, const QString &domain,
                          std::function<void(const TBuild &, QAction *, TAssoc &)> fill)
{
    FillWhenShown(build, entry, [domain, fill = std::move(fill)](const TBuild &now, QAction *shown) {
        if (Domains().IsSet(domain)) {
            fill(now, shown, Domains()[domain]);
        }
    });
}

// The entry of the project's selection number which; its list is filled when it is about to show.
QAction *Chooser(const TBuild &build, const TChoices &choices, const QString &domain, std::size_t which)
{
    const Selection selection = Selections(Domains()[domain], choices)[which];
    if (selection.choices.isEmpty()) {
        return nullptr;
    }
    const QString caption =
        Lang(selection.captionKey) + u' ' + (selection.chosen.isEmpty() ? Lang("not_use") : selection.shown);
    QAction *chooser =
        build.Entry(caption, selection.marked ? choices.Marked(QStringLiteral("cube"), selection.chosen)
                                              : QStringLiteral("cube"));
    FillProjectWhenShown(build, chooser, domain, [which](const TBuild &fill, QAction *entry, TAssoc &record) {
        const TChoices current;
        AddChoices(fill, entry, current, Selections(record, current)[which]);
    });
    return chooser;
}

bool ShowsFor(TAssoc &item, const QString &domain, TAssoc &record)
{
    const QString obj = Text(item, "obj").toLower();
    const QString needAlias = Text(item, "need_alias");
    return (obj.isEmpty() || obj == Text(record, "webhost").toLower() || obj == domain.toLower()) &&
           (needAlias.isEmpty() || !Utils::IniReadBool(needAlias)) &&
           SwitchConditionHolds(item, "need_start_cmd", !Text(record, "app_start_command").isEmpty()) &&
           CommandConditionsHold(item, domain);
}

// An alias in punycode shows its Unicode form; one that cannot be decoded shows as it is.
QString AliasCaption(const QString &alias)
{
    if (!alias.contains(QStringLiteral("xn--"), Qt::CaseInsensitive)) {
        return alias;
    }
    try {
        return Projects::PunnyCodeToIDN(alias.trimmed());
    } catch (const EError &) {
        return alias;
    }
}

void AddAliases(const TBuild &build, QAction *project, TAssoc &record)
{
    TAssoc &aliases = record["host_aliases"];
    if (aliases.Count() == 0) {
        return;
    }
    TAssoc *aliasItem = nullptr;
    if (TAssoc *items = MenuItems("projects")) {
        for (const Variant &key : items->AscKeys()) {
            if (Utils::IniReadBool(Text((*items)[key], "need_alias"))) {
                aliasItem = &(*items)[key];
                break;
            }
        }
    }
    if (aliasItem == nullptr) {
        return;
    }
    QAction *submenu = build.Entry(Lang("options_aliases_menu"), QStringLiteral("earth"));
    for (const Variant &key : aliases.IntAscKeys()) {
        QAction *entry = build.Entry(AliasCaption(aliases[key].Val().ToString()), Text(*aliasItem, "icon"));
        SetTag(entry, (*aliasItem)["tag"].Val().ToInt64());
        Bind(entry, Tray::Handler::AliasCommand);
        AppendChild(submenu, entry);
    }
    SortMenuItems(submenu, false);
    AppendChild(project, submenu);
    BuildB(true, project);
}

QAction *ArchivedProject(const TBuild &build, const QString &domain, TAssoc &record)
{
    QAction *project = build.Entry(domain, QStringLiteral("earth"));
    SetTag(project, record["tag"].Val().ToInt64());
    QAction *on = build.Entry(Lang("project_on"), QStringLiteral("reply"));
    Bind(on, Tray::Handler::DomainOnCommand);
    AppendChild(project, on);
    return project;
}

// How a project's modules stand: all enabled and sound (with a web server), some switched off.
struct TModulesState
{
    bool allSound = false;
    bool someOff = false;
};

TModulesState ModulesState(TAssoc &record)
{
    const QList<TAssoc *> hostModules = HostModules(record);
    TModulesState state{!Text(record, "http_engine").isEmpty() && !hostModules.isEmpty(), false};
    for (TAssoc *module : hostModules) {
        state.allSound = state.allSound && Flag(*module, "enabled") && !Flag(*module, "defected");
        state.someOff = state.someOff || !Flag(*module, "enabled");
    }
    return state;
}

// The entries of an enabled project's submenu.
void FillEnabledProject(const TBuild &build, QAction *project, const QString &domain, TAssoc &record)
{
    const TModulesState modules = ModulesState(record);
    const bool green = modules.allSound && !Flag(record, "defected");
    const TChoices choices;
    if (TAssoc *items = MenuItems("projects")) {
        for (const Variant &key : items->AscKeys()) {
            TAssoc &item = (*items)[key];
            if (ShowsFor(item, domain, record)) {
                AddItemCommand(build, project, item, Tray::Handler::DomainCommand);
            }
        }
    }
    BuildB(true, project);
    if (modules.someOff && !green) {
        QAction *modulesOn = build.Entry(Lang("project_modules_on"), QStringLiteral("toggle-off"));
        Bind(modulesOn, Tray::Handler::OnProjectModules);
        AppendChild(project, modulesOn);
        BuildB(true, project);
    }
    AddAliases(build, project, record);

    for (std::size_t which = 0; which < 3; ++which) {
        if (QAction *chooser = Chooser(build, choices, domain, which)) {
            AppendChild(project, chooser);
        }
    }
    BuildB(true, project);
    QAction *off = build.Entry(Lang("project_off"), QStringLiteral("briefcase"));
    Bind(off, Tray::Handler::DomainOffCommand);
    AppendChild(project, off);
}

QAction *EnabledProject(const TBuild &build, const QString &domain, TAssoc &record)
{
    QString glyph =
        ModulesState(record).allSound ? QStringLiteral("cvngreen-earth") : QStringLiteral("earth");
    if (Flag(record, "defected")) {
        glyph = QStringLiteral("cvnred-earth");
    }
    QAction *project = build.Entry(domain, glyph);
    SetTag(project, record["tag"].Val().ToInt64());

    FillProjectWhenShown(build, project, domain, [domain](const TBuild &fill, QAction *entry, TAssoc &now) {
        FillEnabledProject(fill, entry, domain, now);
    });
    return project;
}

// The walk of one pass over the projects of App['dcats'].
class TProjectPass
{
public:
    TProjectPass(TBuild &build, QAction *header) : fBuild(build), fHeader(header) {}

    // Refills App['dcats'] with the projects that are not hidden, only the enabled or only the disabled
    // ones when enabled says so; with archiveName set, all of them in that one group. Enabled
    // defective projects make the build broken.
    void Fill(std::optional<bool> enabled, const QString &archiveName = QString())
    {
        TAssoc &dcats = (*App)["dcats"];
        dcats.Clear();
        for (const Variant &key : Domains().AscKeys()) {
            TAssoc &record = Domains()[key];
            const bool projectEnabled = Flag(record, "project_enabled");
            if (Flag(record, "defected") && projectEnabled) {
                fBuild.broken = true;
            }
            const QString zona = Zona(key.ToString(), record);
            if (zona == Hidden || (enabled.has_value() && *enabled != projectEnabled)) {
                continue;
            }
            const QString group = archiveName.isEmpty() ? zona : archiveName;
            TAssoc &members = dcats.IsSet(group) ? dcats[group] : dcats.Add(group);
            if (!members.IsSet(key)) {
                members.Add(key);
            }
        }
    }

    void EnabledPass()
    {
        const bool inGroups = Setting("menu", ProjectKeys.groups);
        for (const Variant &groupKey : (*App)["dcats"].AscKeys()) {
            for (const Variant &key : Domains().AscKeys()) {
                TAssoc &record = Domains()[key];
                const QString zona = Zona(key.ToString(), record);
                if (zona == Hidden || !Flag(record, "project_enabled") ||
                    (inGroups && zona != groupKey.ToString())) {
                    continue;
                }
                Place(EnabledProject(fBuild, key.ToString(), record), zona, false);
            }
            if (!inGroups) {
                break;
            }
        }
    }

    void ArchivePass(const QString &archiveName)
    {
        if (!(*App)["dcats"].IsSet(archiveName)) {
            return;
        }
        for (const Variant &key : Domains().AscKeys()) {
            TAssoc &record = Domains()[key];
            if (Zona(key.ToString(), record) == Hidden || Flag(record, "project_enabled")) {
                continue;
            }
            Place(ArchivedProject(fBuild, key.ToString(), record), archiveName, true);
        }
    }

    // Each group is sorted once it holds all its projects, not again after each one.
    void SortGroups()
    {
        for (QAction *group : fGroups) {
            SortMenuItems(group, false);
        }
    }

private:
    void Place(QAction *project, const QString &zona, bool archive)
    {
        fBuild.inserted = true;
        TAssoc &dcats = (*App)["dcats"];
        const int members = dcats.IsSet(zona) ? dcats[zona].Count() : 0;
        if (GroupThreshold(members, ProjectKeys.groups) ||
            (members >= 1 && zona == Lang("projects_archive"))) {
            QAction *group =
                Group(fBuild, fHeader, zona, archive ? QLatin1String(GroupHint) : QStringLiteral("folder"));
            AppendChild(group, project);
            if (!fGroups.contains(group)) {
                fGroups.append(group);
            }
        } else {
            AppendChild(fHeader, project);
        }
    }

    TBuild &fBuild;
    QAction *fHeader;
    QList<QAction *> fGroups;
};

} // namespace

void AddProjects(TBuild &build)
{
    if (SectionRecords("domains") == nullptr) {
        return;
    }
    QAction *header = build.Entry(Lang("projects"), QStringLiteral("globe"));
    build.inserted = false;
    TProjectPass pass(build, header);
    pass.Fill(std::nullopt);
    if ((*App)["dcats"].Count() > 0) {
        pass.Fill(true);
        pass.EnabledPass();
        const QString archiveName = Lang("projects_archive");
        pass.Fill(false, archiveName);
        pass.ArchivePass(archiveName);
        pass.SortGroups();
    }
    PlaceSection(build, header, ProjectKeys, true);
}

} // namespace Tarn::Menu

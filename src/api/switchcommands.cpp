#include "api/switchcommands.h"

#include "api/api.h"
#include "api/menuitemcommands.h"
#include "catalogue/catalogfolders.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/meminifile.h"
#include "core/utils_text.h"
#include "core/valuesyntax.h"
#include "projects/projectspass.h"
#include "runtime/lang.h"
#include "runtime/tray.h"

#include <memory>

namespace Tarn::API {

namespace {

void Finish(TAssoc &entry)
{
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

void Queue(const QString &module, const QString &command, const QString &profile = QString())
{
    CMDAdd({.ModuleName = module, .Command = command, .profile = profile});
}

// "off" then "on" for a switched-on web server, "init" for one that is not; nothing for a name the
// installation has no module of. Whether a command was queued.
bool RefreshWebServer(const QString &name)
{
    TAssoc &modules = (*App)["modules"];
    if (!modules.IsSet(name)) {
        return false;
    }
    if (modules[name]["enabled"].Val().ToBool()) {
        Queue(name, QStringLiteral("off"));
        Queue(name, QStringLiteral("on"));
    } else {
        Queue(name, QStringLiteral("init"));
    }
    return true;
}

void RefreshTrayMenu()
{
    Tray::TTray *tray = Tray::Registered();
    if (tray != nullptr && (*App)["settings"]["menu"]["show_tray_icon"].Val().ToBool()) {
        tray->RebuildMenu();
    }
}

QString ProjectFile(TAssoc &domain)
{
    return domain["base_dir"].Val().ToString() + QStringLiteral("/.cvn/project.ini");
}

void ReportWriteFailure(const QString &path, const QString &reason)
{
    Log::ErrLog(QString(), QString(), path, reason, Lang(QStringLiteral("err_failed_make_changes")));
}

// key = value in the domain's section of its project file, which is rewritten whole. False after the
// report when the file cannot be read or written; it then stays as it was.
bool WriteProjectFile(TAssoc &domain, const QString &key, const QString &value)
{
    const QString path = ProjectFile(domain);
    try {
        TMemIniFile ini(path);
        ini.WriteString(domain["realhost"].Val().ToString(), key, value);
        ini.UpdateFile();
    } catch (const EError &e) {
        ReportWriteFailure(path, e.Message());
        return false;
    }
    return true;
}

// The domain of the tag piece, with the engine value of the third piece where a verb has one.
struct TTarget
{
    TAssoc *domain = nullptr;
    QString key;
    QString value;
};

TTarget Target(const QStringList &pieces, int tagPiece)
{
    TTarget target;
    target.key = DomainKeyByTag(pieces.at(tagPiece));
    if (!target.key.isEmpty()) {
        target.domain = &(*App)["domains"][target.key];
    }
    // The engine verbs name the domain first and the choice after it; the not-used choice is empty.
    if (tagPiece == 1 && pieces.at(2) != Lang(QStringLiteral("not_use"))) {
        target.value = pieces.at(2);
    }
    return target;
}

// The PHP module or the web server of the domain after the projects pass: the web server concerned is
// refreshed, and without a module command the menu is rebuilt here.
void ChangeEngine(TTarget &target, const char *key)
{
    TAssoc &domain = *target.domain;
    const QString old = domain[key].Val().ToString();
    if (target.value == old || !WriteProjectFile(domain, QLatin1String(key), target.value)) {
        return;
    }
    domain[key].SetVal(target.value);
    Projects::InitProjects(true);
    bool queued = false;
    if (QLatin1String(key) == QLatin1String("http_engine")) {
        if (!old.isEmpty()) {
            queued = RefreshWebServer(old);
        }
        if (!target.value.isEmpty()) {
            queued = RefreshWebServer(target.value) || queued;
        }
    } else if (const QString server = domain["http_engine"].Val().ToString(); !server.isEmpty()) {
        queued = RefreshWebServer(server);
    }
    if (!queued) {
        RefreshTrayMenu();
    }
}

// Whether config/<module> holds a profile folder of that name, ignoring case: what the supervisor's
// profile step finds when it reloads the module's profiles.
bool ProfileOnDisk(const QString &module, const QString &profile)
{
    const QString folder = root_dir + QStringLiteral("/config/") + module;
    QStringList names;
    try {
        names = Catalogue::SubFolders(folder);
    } catch (const EError &) {
        return false;
    }
    const QString pattern = (*App)["const"]["profile_pattern"].Val().ToString();
    for (const QString &name : names) {
        if (name.compare(profile, Qt::CaseInsensitive) == 0 && Utils::IsValidByPattern(name, pattern)) {
            return true;
        }
    }
    return false;
}

} // namespace

void OnProjectModules(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    const TTarget target = Target(pieces, 2);
    if (target.domain != nullptr && !Utils::IsTrueValue((*target.domain)["defected"].Val()) &&
        Utils::IsTrueValue((*target.domain)["project_enabled"].Val())) {
        TAssoc &modules = (*App)["modules"];
        TAssoc &needed = (*target.domain)["host_modules"];
        const bool withProfile = (*App)["settings"]["general"]["run_with_profile"].Val().ToBool();
        for (const Variant &index : needed.IntAscKeys()) {
            const QString name = needed[index].Val().ToString();
            if (!modules.IsSet(name) || modules[name]["enabled"].Val().ToBool()) {
                continue;
            }
            TAssoc &module = modules[name];
            const bool ownProfile =
                withProfile && module.IsSet("profiles") && module["profiles"].IsSet(target.key);
            Queue(name, QStringLiteral("on"), ownProfile ? target.key : QString());
        }
    }
    Finish(entry);
}

void DomainOnOffCommand(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    TTarget target = Target(pieces, 2);
    if (target.domain != nullptr) {
        TAssoc &domain = *target.domain;
        // The verb matched ignoring case; only its exact spelling says which way to switch.
        const QString verb = pieces.at(0);
        const bool on = verb == QLatin1String("DomainOnCommand");
        const bool off = verb == QLatin1String("DomainOffCommand");
        bool written = true;
        if (on || off) {
            written = WriteProjectFile(domain, QStringLiteral("project_enabled"),
                                       on ? QStringLiteral("on") : QStringLiteral("off"));
            if (written) {
                domain["project_enabled"].SetVal(on);
            }
        }
        if (written) {
            Projects::InitProjects(true);
            const QString server = domain["http_engine"].Val().ToString();
            if (server.isEmpty() || !RefreshWebServer(server)) {
                RefreshTrayMenu();
            }
        }
    }
    Finish(entry);
}

void ChangePHP(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    TTarget target = Target(pieces, 1);
    if (target.domain != nullptr) {
        ChangeEngine(target, "php_engine");
    }
    Finish(entry);
}

void ChangeWebServ(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    TTarget target = Target(pieces, 1);
    if (target.domain != nullptr) {
        ChangeEngine(target, "http_engine");
    }
    Finish(entry);
}

void ChangeNode(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    TTarget target = Target(pieces, 1);
    if (target.domain != nullptr && target.value != (*target.domain)["node_engine"].Val().ToString()) {
        TAssoc &domain = *target.domain;
        const QString path = ProjectFile(domain);
        std::unique_ptr<TMemIniFile> ini;
        try {
            ini = std::make_unique<TMemIniFile>(path);
        } catch (const EError &e) {
            ReportWriteFailure(path, e.Message());
            return Finish(entry);
        }
        QString failure;
        try {
            ini->WriteString(domain["realhost"].Val().ToString(), QStringLiteral("node_engine"),
                             target.value);
            ini->UpdateFile();
            domain["node_engine"].SetVal(target.value);
        } catch (const EError &e) {
            failure = e.Message();
        }
        ini.reset();
        // The Node version shows in the menu only, so it is rebuilt at once, also after a failed write.
        RefreshTrayMenu();
        if (!failure.isEmpty()) {
            ReportWriteFailure(path, failure);
        } else {
            Projects::InitProjects(true);
        }
    }
    Finish(entry);
}

void ChangeProfile(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    const QString name = pieces.at(1);
    const QString profile = pieces.at(2);
    TAssoc &modules = (*App)["modules"];
    if (modules.IsSet(name) && profile != modules[name]["profile"].Val().ToString()) {
        if (!ProfileOnDisk(name, profile)) {
            Log::ErrLog(QString(), name, profile, Lang(QStringLiteral("err_mod_profile_not_found")),
                        Lang(QStringLiteral("command_execution_canceled")), true);
        } else if (modules[name]["enabled"].Val().ToBool()) {
            Queue(name, QStringLiteral("off"));
            Queue(name, QStringLiteral("on"), profile);
        } else {
            Queue(name, QStringLiteral("init"), profile);
        }
    }
    Finish(entry);
}

} // namespace Tarn::API

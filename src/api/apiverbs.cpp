/*
 * Connects the dispatcher's verbs to their handlers and implements three of them: two JSON lists
 * and the shutdown of all modules. Those three finish their entry themselves by setting both done
 * and delete. The shutdown stops nothing directly; it puts one "off" command per module in the
 * queue, so its own entry is finished before those commands have run.
 */
#include "api/apiverbs.h"

#include "api/api.h"
#include "api/consolecommands.h"
#include "api/dispatcher.h"
#include "api/menuitemcommands.h"
#include "api/statusreport.h"
#include "api/switchcommands.h"
#include "api/tables.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::API {

namespace {

void NodeAsJson(const char *node, TAssoc &entry)
{
    // The count is read only when the node exists. A missing node and an empty one both give the
    // text "{}", so the reply is an object either way.
    const bool filled = App->IsSet(node) && (*App)[node].Count() > 0;
    entry["result"].SetVal(filled ? (*App)[node].ToJSON() : QStringLiteral("{}"));
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

// "/getprojects" and "/getmodules": App['domains'] or App['modules'] whole, as JSON.
void ProjectsList(std::int64_t, TAssoc &entry, const QStringList &)
{
    NodeAsJson("domains", entry);
}

void ModulesList(std::int64_t, TAssoc &entry, const QStringList &)
{
    NodeAsJson("modules", entry);
}

// "OffAllModules" leaves a module running that its active profile exempts.
bool Exempt(TAssoc &module)
{
    if (!module.IsSet("profiles")) {
        return false;
    }
    TAssoc &profiles = module["profiles"];
    const Variant profile = module["profile"].Val();
    // Each level is tested before it is indexed. A module whose current profile is not among its
    // profiles is therefore not exempt and gets switched off.
    return profiles.IsSet(profile) && profiles[profile].IsSet("ignore_shutdown_all") &&
           profiles[profile]["ignore_shutdown_all"].Val().ToBool();
}

// A missing section or key counts as false, and hidden projects then keep nothing running.
bool KeepActive()
{
    TAssoc &settings = (*App)["settings"];
    return settings.IsSet("general") && settings["general"].IsSet("keep_active") &&
           settings["general"]["keep_active"].Val().ToBool();
}

// A domain of a hidden project that needs the module keeps it running.
bool KeptByHiddenProject(const QString &name)
{
    if (!App->IsSet("domains")) {
        return false;
    }
    // Both sides are lowered before they are compared, so a module "Redis" matches a component
    // written "redis".
    const QString lower = name.toLower();
    for (const AssocArrays::TAssocEntry &child : (*App)["domains"].All()) {
        TAssoc &domain = *child.Value;
        // A domain lacking either key is passed over before the category is read, so it can keep
        // no module running.
        if (!domain.IsSet("project_category") || !domain.IsSet("host_modules") ||
            domain["project_category"].Val().ToString().toLower() != QLatin1String("hidden")) {
            continue;
        }
        for (const AssocArrays::TAssocEntry &component : domain["host_modules"].All()) {
            // The component's value is compared, not its key; one match in one hidden domain is
            // enough.
            if (component.Value->Val().ToString().toLower() == lower) {
                return true;
            }
        }
    }
    return false;
}

// Queues an "off" command, in natural order of the module names, for every module that is switched on
// and that neither its active profile nor (with keep_active) a hidden project keeps running; finishes the
// entry.
void OffAllModules(std::int64_t, TAssoc &entry, const QStringList &)
{
    if (App->IsSet("modules")) {
        TAssoc &modules = (*App)["modules"];
        const bool keepActive = KeepActive();
        for (const Variant &key : modules.AscKeys()) {
            TAssoc &module = modules[key];
            const QString name = key.ToString();
            // The order saves work: the walk over all domains comes last and runs just for an
            // enabled, non-exempt module while keep_active is on.
            if (!module["enabled"].Val().ToBool() || Exempt(module) ||
                (keepActive && KeptByHiddenProject(name))) {
                continue;
            }
            // System stays false, so nothing is queued while the program stops; the returned id is
            // not needed here.
            CMDAdd({.ModuleName = name, .Command = QStringLiteral("off")});
        }
    }
    // Reached without any modules too, so the entry does not stay in the queue unfinished.
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

} // namespace

void RegisterApiVerbs()
{
    SetVerbHandler(ApiVerb::Status, StatusReport);
    SetVerbHandler(ApiVerb::Tasks, TaskTable);
    SetVerbHandler(ApiVerb::Projects, ProjectTable);
    SetVerbHandler(ApiVerb::Addons, AddonTable);
    SetVerbHandler(ApiVerb::Modules, ModuleTable);
    SetVerbHandler(ApiVerb::MenuCommand, MenuCommand);
    SetVerbHandler(ApiVerb::DomainCommand, DomainCommand);
    SetVerbHandler(ApiVerb::AliasCommand, AliasCommand);
    SetVerbHandler(ApiVerb::AddonCommand, AddonCommand);
    SetVerbHandler(ApiVerb::ModuleCommand, ModuleCommand);
    SetVerbHandler(ApiVerb::OnProjectModules, OnProjectModules);
    SetVerbHandler(ApiVerb::DomainOnOffCommand, DomainOnOffCommand);
    SetVerbHandler(ApiVerb::ChangePHP, ChangePHP);
    SetVerbHandler(ApiVerb::ChangeWebServ, ChangeWebServ);
    SetVerbHandler(ApiVerb::ChangeNode, ChangeNode);
    SetVerbHandler(ApiVerb::ChangeProfile, ChangeProfile);
    SetVerbHandler(ApiVerb::DeriREV, DeriREVCommand);
    // The last three handlers live in the unnamed namespace above, so this registration is the one
    // way other code reaches them.
    SetVerbHandler(ApiVerb::GetProjects, ProjectsList);
    SetVerbHandler(ApiVerb::GetModules, ModulesList);
    SetVerbHandler(ApiVerb::OffAllModules, OffAllModules);
}

} // namespace Tarn::API

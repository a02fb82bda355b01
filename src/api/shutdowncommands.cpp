/*
 * Queues an "off" command for the modules that are switched on and have no reason to stay up.
 * OffAllModules walks the modules and asks Exempt about the active profile and, if the keep_active
 * setting is on, KeptByHiddenProject about the domains. These helpers only read the shared App
 * tree, and a missing branch or setting counts as no reason to keep a module running.
 */
#include "api/shutdowncommands.h"

#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn::API {

namespace {

bool Exempt(TAssoc &module)
{
    if (!module.IsSet("profiles")) {
        return false;
    }
    TAssoc &profiles = module["profiles"];
    const Variant profile = module["profile"].Val();
    // The profile named as active may have no record, so both levels are tested before the flag is
    // read.
    return profiles.IsSet(profile) && profiles[profile].IsSet("ignore_shutdown_all") &&
           profiles[profile]["ignore_shutdown_all"].Val().ToBool();
}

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
    const QString lower = name.toLower();
    for (const AssocArrays::TAssocEntry &child : (*App)["domains"].All()) {
        TAssoc &domain = *child.Value;
        // A domain lacking either field cannot hold a module. Its enabled or defective state is
        // not considered.
        if (!domain.IsSet("project_category") || !domain.IsSet("host_modules") ||
            domain["project_category"].Val().ToString().toLower() != QLatin1String("hidden")) {
            continue;
        }
        for (const AssocArrays::TAssocEntry &component : domain["host_modules"].All()) {
            if (component.Value->Val().ToString().toLower() == lower) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void OffAllModules(std::int64_t, TAssoc &entry, const QStringList &)
{
    if (App->IsSet("modules")) {
        TAssoc &modules = (*App)["modules"];
        const bool keepActive = KeepActive();
        for (const Variant &key : modules.AscKeys()) {
            TAssoc &module = modules[key];
            const QString name = key.ToString();
            // The cheap tests come first; the scan over all domains runs only for a module that is
            // on, not exempt, and with keep_active set.
            if (!module["enabled"].Val().ToBool() || Exempt(module) ||
                (keepActive && KeptByHiddenProject(name))) {
                continue;
            }
            CMDAdd(name, QStringLiteral("off"), QString(), false, QString(), QString(), QString(), QString(),
                   false, false, QString());
        }
    }
    // The entry is finished even when there are no modules or none had to be switched off.
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

} // namespace Tarn::API

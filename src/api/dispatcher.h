#pragma once

// The verbs of the dispatcher's table and the handlers that carry them out. The dispatcher owns the
// walk, the grammar and the finishing of entries; each verb's work is registered by its own module.
// A verb whose handler is not registered is treated like a text that names no verb.

#include <QStringList>
#include <cstdint>
#include <functional>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

enum class ApiVerb {
    Status,
    Tasks,
    Projects,
    Addons,
    Modules,
    MenuCommand,
    DomainCommand,
    AliasCommand,
    OnProjectModules,
    AddonCommand,
    ModuleCommand,
    ChangeNode,
    DomainOnOffCommand,
    ChangePHP,
    ChangeWebServ,
    ChangeProfile,
    DeriREV,
    GetProjects,
    GetModules,
    OffAllModules,
};

// Works on the entry in place (id, node, the command text's pieces). The listing verbs (Tasks,
// Projects, Addons, Modules) only append their table to `result`: the dispatcher finishes their entry,
// so that "all" gathers them in one. Every other handler finishes its entry itself.
using VerbHandler =
    std::function<void(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces)>;

// Registers (or with an empty handler withdraws) the handler of a verb. Main thread only.
void SetVerbHandler(ApiVerb verb, VerbHandler handler);

} // namespace Tarn::API

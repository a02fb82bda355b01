#pragma once

// The tray's switches. A project's: a domain switched on or off, its PHP module, web server or Node version
// chosen, the modules it needs started. A change goes into the domain's section of its .cvn/project.ini
// (rewritten whole in the aligned form) and into its record, a projects pass follows, and the web
// servers concerned get "off"/"on" or "init"; when no module command was queued the tray menu is rebuilt
// here (otherwise the supervisor rebuilds it once it is idle). A file that cannot be changed is one
// ERROR block in the general log and changes nothing else.
// A module's profile: "ChangeProfile/<module>/<profile>" stops the module and starts it again with the
// profile, or, when it is switched off, prepares it with it; the supervisor makes the profile the
// active one when it runs those commands. A profile the module no longer has on disk queues nothing, so
// a running module is never stopped for a start that must fail.

#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// Each takes the three pieces of its text and finishes the entry (done and delete). Main thread.
void OnProjectModules(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
// "DomainOnCommand/" and "DomainOffCommand/".
void DomainOnOffCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ChangePHP(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ChangeWebServ(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ChangeNode(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ChangeProfile(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API

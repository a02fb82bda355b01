#pragma once

// The tray's menu-file items: "MenuCommand/", "DomainCommand/", "AliasCommand/", "AddonCommand/" and
// "ModuleCommand/" find their item in App['menu'] again by its tag and start its command line, with the
// placeholders of the item's object, in its working folder on the worker pool: in the terminal of the
// settings unless the item is hidden. The placeholders are filled in argument by argument after the
// line was split, so a value from a project or module file stays one argument and never reaches a shell.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// The key of the first domain (natural order) whose tag the piece writes in decimal; empty for none.
QString DomainKeyByTag(const QString &piece);

// Each finishes its entry: done at once and delete when nothing starts, else done now and delete once
// the start was tried. Main thread.
void MenuCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void DomainCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void AliasCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void AddonCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);
void ModuleCommand(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API

#pragma once

// The module records and queue entries as the supervisor reads them: the strict tree raises on a missing
// key, and the supervision values that a start step has not frozen yet are still empty texts.

#include "platform/process.h"

#include <QString>
#include <QtGlobal>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::ProcessController {

using AssocArrays::TAssoc;

TAssoc &ModuleOf(const QString &ModuleName);
TAssoc &CommandOf(qint64 id);
Platform::ProcessHandle HandleOf(TAssoc &module);
// The node's value as an integer; empty texts and other non-numbers count as 0.
qint64 IntOf(const TAssoc &node);
// settings.<section>.<key> as a Boolean; false when it is missing.
bool SettingOn(const QString &section, const QString &key);
// How reports name a module: "web (default)".
QString Label(const QString &ModuleName, const QString &profile);

} // namespace Tarn::ProcessController

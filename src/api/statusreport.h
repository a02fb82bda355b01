#pragma once

// The state of one module in a word (not initialized, enabled, disabled, busy with a queued command,
// error), and the report of the verb "status/<module>" built from it.

#include "api/consolereply.h"

#include <QStringList>
#include <cstdint>
#include <optional>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

struct TModuleStatus
{
    Console::Colour colour;
    QString text;             // the language text of the state
    std::optional<qint64> at; // Unix ms the state dates from; none for a module never initialized
};

// Later rules replace earlier ones: initialized or not, then the command in progress, then a defect.
TModuleStatus ModuleStatus(AssocArrays::TAssoc &module);

// "status/<module key>": the report of that module into `result`, then `done` and `delete`; a key
// that names no module (compared exactly) finishes the entry with `result` unchanged. Main thread.
void StatusReport(std::int64_t id, AssocArrays::TAssoc &entry, const QStringList &pieces);

} // namespace Tarn::API

#pragma once

// The program-wide environment variables of the settings window (settings.modules.environment, keyed by
// upper-case names), as the addons and profiles take them into their own variables.

#include <QString>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Env {

// The node of the program-wide variables; nullptr when there is none or it holds no variable.
AssocArrays::TAssoc *ProgramWideVariables();

// value with every %name% (any letter case) replaced by the program-wide value of NAME, when
// programWide holds NAME; else value unchanged.
QString WithProgramWideValue(const QString &value, const QString &name, const QString &NAME,
                             AssocArrays::TAssoc *programWide);

} // namespace Tarn::Env

#pragma once

#include <QStringList>

namespace Tarn::Starter {

// The language keys that every language file must hold: start-up refuses to run without any of them.
QStringList RequiredLanguageKeys();

} // namespace Tarn::Starter

#pragma once

#include <QString>

namespace Tarn {

// The text of App['lang'][Key], or DefaultMsg while App or that text is missing. Main thread only; never
// throws.
QString GetLocalizedMessage(const QString &Key, const QString &DefaultMsg);

} // namespace Tarn

#pragma once

// Host names between their Unicode form and their punycode (ASCII) form, label by label, so that a name
// may mix Unicode and "xn--" labels. Names under any top-level domain are converted, test domains
// included. A "xn--" label counts only when its Unicode form encodes back to it.

#include <QString>

namespace Tarn::Projects {

// The Unicode form of every label. Raises EError when a label cannot be converted.
QString PunnyCodeToIDN(const QString &host);
// The punycode form of every label. Raises EError when a label cannot be converted.
QString IDNToPunnyCode(const QString &host);

// The direction the text asks for: to Unicode when it holds "xn--" in any letter case, to punycode
// otherwise. "" when a label cannot be converted.
QString ConvertHostName(const QString &name);

} // namespace Tarn::Projects

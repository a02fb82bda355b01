#pragma once

// Host names between their Unicode form and their punycode (ASCII) form. Names under any top-level
// domain are converted, test domains included.

#include <QString>

namespace Tarn::Init {

// The Unicode form of a name that holds punycode labels. Raises EError when the name cannot be decoded,
// a label with the "xn--" prefix that is no valid punycode included.
QString PunnyCodeToIDN(const QString &host);
// The punycode form of a name. Raises EError when the name cannot be encoded.
QString IDNToPunnyCode(const QString &host);

// The direction the text asks for: to Unicode when it holds "xn--" in any letter case, to punycode
// otherwise. "" when the name cannot be converted.
QString ConvertHostName(const QString &name);

} // namespace Tarn::Init

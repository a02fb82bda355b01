#pragma once

// Host names between their Unicode form and their punycode (ASCII) form. Names under any top-level
// domain are converted, test domains included.

#include <QString>

namespace Tarn::Init {

// The Unicode form of a name that holds punycode labels. Raises EError when the name cannot be decoded.
QString PunnyCodeToIDN(const QString &host);
// The punycode form of a name. Raises EError when the name cannot be encoded.
QString IDNToPunnyCode(const QString &host);

} // namespace Tarn::Init

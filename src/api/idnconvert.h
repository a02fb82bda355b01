#pragma once

#include <QString>

namespace Tarn::API {

// A host name between its Unicode and punycode forms: from punycode when it holds "xn--" (any case),
// to punycode otherwise; "" when it cannot be converted. Names under any top-level domain are
// converted, test domains included.
QString ConvertHostName(const QString &name);

} // namespace Tarn::API

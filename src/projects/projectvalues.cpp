#include "projects/projectvalues.h"

#include "core/valuesyntax.h"
#include "startup/localizedmessage.h"

namespace Tarn::Init {

bool IsTrueValue(const Variant &value)
{
    return value.Type() == varBoolean ? value.ToBool() : Utils::IniReadBool(value.ToString());
}

QString LangText(const char *key)
{
    return GetLocalizedMessage(QLatin1String(key), QLatin1String(key));
}

} // namespace Tarn::Init

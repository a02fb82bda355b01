/*
 * Tells whether a tree value is switched on, parsing it only when it isn't Boolean.
 */
#include "projects/projectvalues.h"

#include "core/valuesyntax.h"
#include "runtime/lang.h"

namespace Tarn::Init {

bool IsTrueValue(const Variant &value)
{
    return value.Type() == varBoolean ? value.ToBool() : Utils::IniReadBool(value.ToString());
}

} // namespace Tarn::Init

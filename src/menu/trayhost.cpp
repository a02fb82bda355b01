/*
 * Keeps the process's one TrayHost in a function-local static, which SetTrayHost replaces whole.
 */
#include "menu/trayhost.h"

#include <utility>

namespace Tarn::Menu {

namespace {

TrayHost &Stored()
{
    static TrayHost host;
    return host;
}

} // namespace

void SetTrayHost(TrayHost host)
{
    Stored() = std::move(host);
}

const TrayHost &Host()
{
    return Stored();
}

} // namespace Tarn::Menu

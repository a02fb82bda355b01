/*
 * Holds one tray pointer without owning it; a later Register replaces it, and unregistering
 * another tray changes nothing.
 */
#include "runtime/tray.h"

namespace Tarn::Tray {

namespace {

TTray *Current = nullptr;

} // namespace

void Register(TTray *tray)
{
    Current = tray;
}

TTray *Registered()
{
    return Current;
}

void Unregister(const TTray *tray)
{
    if (Current == tray) {
        Current = nullptr;
    }
}

} // namespace Tarn::Tray

#include "platform/osversion.h"

namespace Tarn::Platform {

TOsVersion SystemVersion()
{
    // Modules name the oldest Windows they run on; on Linux none of them is too old, so the system
    // counts as the newest Windows the program knows: 11, version 24H2.
    return {10, 0, 26100};
}

} // namespace Tarn::Platform

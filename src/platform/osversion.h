#pragma once

// The version of the operating system as modules and addons state their minimum: major, minor and
// build number of Windows.

namespace Tarn::Platform {

struct TOsVersion
{
    int Major = 0;
    int Minor = 0;
    int Build = 0;
};

TOsVersion SystemVersion();

} // namespace Tarn::Platform

/*
 * Checks that unit names with marks such as @, colon or backslash pass, while blanks, slashes,
 * shell characters and leading dashes are refused.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

using namespace Tarn::Platform;

TEST(Service, OnlyUnitNamesReachTheServiceManager)
{
    for (const char *name : {"dnscache", "systemd-resolved.service", "getty@tty1.service", "a:b_c.d",
                             "dev-sda1.device", "x\\x2dy"}) {
        EXPECT_TRUE(IsValidServiceName(name)) << name;
    }
    for (const char *name : {"", "-h", "--all", "a b", "a;b", "$(id)", "a\nb", "a/b", "a|b", "\xC3\xA9"}) {
        EXPECT_FALSE(IsValidServiceName(QString::fromUtf8(name))) << name;
        EXPECT_FALSE(IsServiceRunning(QString::fromUtf8(name))) << name;
    }
    // The letter alone is valid, so only the length refuses this name.
    EXPECT_FALSE(IsValidServiceName(QString(256, 'a')));
}

/*
 * Compares the administrator check with the effective user ID of the test process, then repeats it
 * as an unprivileged user.
 */
#include "core/utils_system.h"
#include "unprivileged.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(IsAdmin, OnlyTheSuperuserIsAnAdministrator)
{
    EXPECT_EQ(Tarn::Utils::IsUserAnAdmin(), geteuid() == 0);
    const QString asNobody = Tarn::Testing::RunUnprivileged(
        [] { return Tarn::Utils::IsUserAnAdmin() ? QString("yes") : QString("no"); });
    EXPECT_EQ(asNobody, "no");
}

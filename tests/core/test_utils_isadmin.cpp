#include "core/utils_system.h"
#include "unprivileged.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(IsAdmin, OnlyTheSuperuserIsAnAdministrator)
{
    EXPECT_EQ(Tarn::IsAdmin::IsUserAnAdmin(), geteuid() == 0);
    const QString asNobody = Tarn::Testing::RunUnprivileged(
        [] { return Tarn::IsAdmin::IsUserAnAdmin() ? QString("yes") : QString("no"); });
    EXPECT_EQ(asNobody, "no");
}

/*
 * Checks how the size of a log file and its limit in MiB decide whether start-up opens the file
 * empty or appends to it.
 */
#include "app/logs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn;
using Platform::LockedOpenMode;

namespace {

TEST(StartupLogs, LogsAreEmptiedAtStartOnlyBeyondTheirLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        qint64 Size; // -1: no file
        qint64 LimitMiB;
        LockedOpenMode Mode;
    };
    // With a limit of 10, exactly 10 * 1048576 = 10485760 bytes still append and one byte more
    // empties the file. A 200 MiB file is appended to at limits of 100 and 150, while a limit of
    // 99 is enforced.
    const Case cases[] = {
        {-1, 10, LockedOpenMode::Empty},          {5, 0, LockedOpenMode::Empty},
        {10485761, 10, LockedOpenMode::Empty},    {10485760, 10, LockedOpenMode::Append},
        {0, 10, LockedOpenMode::Append},          {209715200, 100, LockedOpenMode::Append},
        {209715200, 150, LockedOpenMode::Append}, {104857601, 99, LockedOpenMode::Empty},
    };
    for (const Case &limit : cases) {
        const QString file = dir.path() + QStringLiteral("/general.log");
        QFile::remove(file);
        if (limit.Size >= 0) {
            QFile log(file);
            ASSERT_TRUE(log.open(QIODevice::WriteOnly) && log.resize(limit.Size));
        }
        EXPECT_EQ(Starter::StartOpenMode(file, limit.LimitMiB), limit.Mode)
            << "size " << limit.Size << ", limit " << limit.LimitMiB;
    }
}

} // namespace

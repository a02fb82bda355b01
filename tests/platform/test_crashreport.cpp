// The crash report file keeps at most its limit: whole reports are dropped from its front until the new
// one fits, and a report larger than the limit is cut to it.

#include "files.h"
#include "platform/crashreport.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn::Platform;

namespace {

// A report of exactly size bytes.
QByteArray Report(char name, int size)
{
    QByteArray text = QByteArray(CrashReportHead) + name + '\n';
    text += QByteArray(size - int(text.size()) - 1, name) + '\n';
    return text;
}

TEST(CrashReport, TheFileKeepsItsLimitByDroppingTheOldestReports)
{
    struct Case
    {
        const char *what;
        QByteArray before;
        QByteArray report;
        std::size_t limit;
        QByteArray after;
    };
    const QByteArray a = Report('a', 100), b = Report('b', 100), c = Report('c', 100), d = Report('d', 100);
    const QByteArray huge = Report('h', 500);
    const Case cases[] = {
        {"the first report", {}, a, 350, a},
        {"room for all", a + b, c, 300, a + b + c},
        {"the oldest goes", a + b + c, d, 350, b + c + d},
        {"two go", a + b + c, d, 250, c + d},
        {"a report beyond the limit is cut", a, huge, 300, huge.left(300)},
    };
    for (const Case &test : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("bugreport.txt");
        if (!test.before.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(test.before);
        }
        const QByteArray name = QFile::encodeName(path);
        ASSERT_TRUE(AppendCrashReport(name.constData(), test.report.constData(),
                                      std::size_t(test.report.size()), test.limit))
            << test.what;
        EXPECT_EQ(Tarn::Testing::ReadBytes(path), test.after) << test.what;
        EXPECT_FALSE(QFile::exists(path + ".tmp")) << test.what;
    }
}

} // namespace

// The demo's MariaDB module, as root (the server runs as mysql) and as an ordinary user: its first start
// initialises its data folder and gives the projects an account, PHP reaches it on the module's address
// and port, "off" ends the server cleanly within seconds, and the option files of the system are no
// reason to refuse it, as long as its start command makes the server read none of them.

#include "e2efixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::E2E;

namespace {

constexpr quint16 Port = 3306;
// The stop task lets a module settle this long after its last change before it acts.
constexpr qint64 SettleMs = 3000;
constexpr qint64 StopLimitMs = 5000;

class E2EMariaDb : public TAsRootAndAsUserTest
{
protected:
    QString GeneralLog() const { return ReadText(copy.Path("logs/general.log")); }

    // What PHP's mysqli gets from the module's server as its projects' account.
    QString FromPhp(const QString &sql) const
    {
        const QString password = ReadText(copy.Path("data/mariadb/root_password")).trimmed();
        const auto [code, output] =
            RunTool("php", {"-r",
                            "$db = new mysqli($argv[1], 'root', $argv[2], '', (int)$argv[3]);"
                            "foreach (explode(';', $argv[4]) as $q) { $r = $db->query($q); }"
                            "echo implode(',', $r->fetch_row());",
                            ModuleAddress(copy, "mariadb"), password, QString::number(Port), sql});
        EXPECT_EQ(code, 0) << output.toStdString();
        return QString::fromUtf8(output);
    }
};

TEST_P(E2EMariaDb, ServesPhpAndStopsCleanly)
{
    auto program = Start();
    ASSERT_TRUE(program->Running());
    const QString failure = SwitchOn(copy, "mariadb", Port);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QElapsedTimer listening;
    listening.start();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(copy.Path("data/mariadb/root_password")).size() > 0; }, 60000))
        << ReadText(copy.Path("logs/mariadb/error.log")).toStdString();
    EXPECT_EQ(QFileInfo(copy.Path("data/mariadb/root_password")).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              0)
        << "the password is readable by others";

    EXPECT_EQ(
        FromPhp("CREATE DATABASE shop; CREATE TABLE shop.items (name VARCHAR(20));"
                "INSERT INTO shop.items VALUES ('lamp'), ('desk'); SELECT COUNT(*), @@port FROM shop.items"),
        QString("2,%1").arg(Port));

    const qint64 settled = std::max<qint64>(0, SettleMs - listening.elapsed());
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(Cvn(copy, {"off", "mariadb"}).first, 0);
    ASSERT_TRUE(WaitFor([&] { return !Listens(ModuleAddress(copy, "mariadb"), Port); }, 60000));
    ASSERT_TRUE(WaitFor(
        [&] {
            return !ProcessesInside(copy.Root()).join('\n').contains("mariadbd") &&
                   GeneralLog().contains("mariadb (default): The module was stopped");
        },
        60000));
    EXPECT_LE(stopping.elapsed(), settled + StopLimitMs);
    EXPECT_TRUE(ReadText(copy.Path("logs/mariadb/error.log")).contains("Shutdown complete"));
    const QString errors = ErrorReports(GeneralLog());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();

    // The same module with a start that lets the server read the system's option files is refused.
    if (QFileInfo::exists("/etc/mysql/my.cnf")) {
        const QString settings = "config/mariadb/default/settings.ini";
        QString text = QString::fromUtf8(copy.Read(settings));
        ASSERT_TRUE(text.contains(" --defaults-file="));
        text.replace(QRegularExpression(" --defaults-file=\"[^\"]*\""), " --port=3306");
        ASSERT_TRUE(copy.Write(settings, text.toUtf8()));
        Cvn(copy, {"on", "mariadb"});
        EXPECT_TRUE(WaitFor([&] { return GeneralLog().contains("/etc/mysql/my.cnf"); }, 60000))
            << GeneralLog().toStdString();
        EXPECT_FALSE(ProcessesInside(copy.Root()).join('\n').contains("mariadbd"));
    }
    EXPECT_EQ(Cvn(copy, {"exit"}).first, 0);
    EXPECT_TRUE(program->WaitForExit(60000));
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsAnOrdinaryUser, E2EMariaDb, ::testing::Values(false, true),
                         &E2EMariaDb::Name);

} // namespace

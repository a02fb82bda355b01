/*
 * Checks how system/system.dat is turned into the system_settings, menu_settings and templates
 * nodes of App. One test starts without the file, so the defaults apply and StoreProgramId creates
 * the file with a fresh id. The other feeds in a file with colours and template sections.
 * ReadSystemSettings has to run first, as both tests look at the nodes it fills.
 */
#include "app/settings.h"
#include "startup_fixture.h"

#include <QRegularExpression>

using namespace Tarn;

namespace {

using StartupSystemSettings = Testing::StartupFixture;

TEST_F(StartupSystemSettings, FirstStartWithoutTheFileTakesDefaultsAndStoresAnId)
{
    ASSERT_TRUE(Starter::ReadSystemSettings());
    TAssoc &state = (*App)["system_settings"];
    EXPECT_EQ(state["tasks_timeout"].Val().ToInt(), 15);
    EXPECT_EQ(state["min_menu_width"].Val().ToString(), QStringLiteral("23"));
    EXPECT_TRUE(state["path_check"].Val().ToBool());
    EXPECT_EQ(state["start_ip"].Val().ToString(), QStringLiteral("127.0.1.10"));
    EXPECT_EQ((*App)["menu_settings"]["icon_dualtone_dir"].Val().ToInt64(), 0x0081F0);
    EXPECT_EQ((*App)["templates"].Count(), 0);

    ASSERT_TRUE(Starter::StoreProgramId());
    const QString id = state["program_id"].Val().ToString();
    // The id is 64 upper-case hexadecimal digits and must differ from api_hash.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_NE(id, api_hash);
    const QString file = QString::fromUtf8(Read("system/system.dat"));
    EXPECT_TRUE(file.contains(QStringLiteral("[main]\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("id = ") + id + QStringLiteral("\r\n")));

    // The second call finds an id already present and must leave the file as it is; otherwise the
    // id would change from one start to the next.
    ASSERT_TRUE(Starter::StoreProgramId());
    EXPECT_EQ(QString::fromUtf8(Read("system/system.dat")), file) << "written once";
}

TEST_F(StartupSystemSettings, ColoursAndTemplateSectionsAreRead)
{
    Write("system/system.dat", "[main]\r\nicon_default_black = #00AA37\r\nicon_default_red = 12345\r\n"
                               "icon_cobalt_dir = 1a#3151\r\nmutex = corvane\r\n\r\n"
                               "[empty]\r\ncomment = #\r\n\r\n"
                               "[cvn.conf]\r\ndestination = {root_dir}/data/cvn.conf\r\n\r\n"
                               "[php.ini]\r\ndestination = x\r\nenabled = off\r\nencoding = ansi\r\n"
                               "directory_separator = \\\r\n");
    ASSERT_TRUE(Starter::ReadSystemSettings());
    TAssoc &colours = (*App)["menu_settings"];
    // Colours are written as red, green, blue and kept with the bytes reversed: #00AA37 becomes
    // 0x37AA00. The five digits of 12345 do not form a colour, so the result is 0xFFFFFF. In
    // 1a#3151 the # is dropped wherever it stands, which leaves 1a3151 and gives 0x51311A.
    EXPECT_EQ(colours["icon_default_black"].Val().ToInt64(), 0x37AA00);
    EXPECT_EQ(colours["icon_default_red"].Val().ToInt64(), 0xFFFFFF);
    EXPECT_EQ(colours["icon_cobalt_dir"].Val().ToInt64(), 0x51311A);
    EXPECT_EQ((*App)["system_settings"]["mutex"].Val().ToString(), QStringLiteral("corvane"));

    TAssoc &templates = (*App)["templates"];
    // Neither [main] nor [empty], which has no destination, counts as a template.
    ASSERT_EQ(templates.Count(), 2);
    // This section gives only a destination, so the other three values are the defaults.
    TAssoc &conf = templates["cvn.conf"];
    EXPECT_EQ(conf["directory_separator"].Val().ToString(), QStringLiteral("/"));
    EXPECT_EQ(conf["encoding"].Val().ToString(), QStringLiteral("UTF8"));
    EXPECT_TRUE(conf["enabled"].Val().ToBool());
    TAssoc &ini = templates["php.ini"];
    EXPECT_FALSE(ini["enabled"].Val().ToBool());
    EXPECT_EQ(ini["encoding"].Val().ToString(), QStringLiteral("ANSI"));
    EXPECT_EQ(ini["directory_separator"].Val().ToString(), QStringLiteral("\\"));
}

} // namespace

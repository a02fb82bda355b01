// Legacy project files brought up to date in place: key names, key order, skeleton section names and
// placeholders.

#include "core/meminifile.h"
#include "core/utils_encoding.h"
#include "projects/migration.h"
#include "test_projectsfixture.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// Tests put a project file under Root, run one migration function on it, then judge what is left
// on disk and which failures were reported.
class Migration : public TProjectsFixture
{
protected:
    // The language keys of the failures reported, as the project search collects them.
    QStringList reported;
    // The returned callback captures this, so it must not outlive the fixture. Nothing here
    // empties the list, so failures from several calls in one test add up.
    Projects::TReportFailure Report()
    {
        return [this](const QString &, const QString &, const char *descrKey) { reported << descrKey; };
    }

    // Dates the file an hour back, so that any rewrite shows in its time; returns that time.
    static QDateTime AnHourAgo(const QString &path)
    {
        QFile file(path);
        const QDateTime past = QDateTime::currentDateTime().addSecs(-3600);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(past, QFileDevice::FileModificationTime))
            << path.toStdString();
        // The time is read back instead of returning past, because a file system may store it with
        // less precision and a later comparison for equality would then fail.
        return QFileInfo(path).lastModified();
    }

    // The file after the key clean-up, as lines without the byte-order mark.
    QStringList Cleaned(const QByteArray &text)
    {
        const QString file = Root + "/p/.cvn/project.ini";
        EXPECT_TRUE(WriteBytes(file, text));
        Projects::TKeyReplacements keys;
        Projects::FillIniKeyReplacements(keys);
        Projects::RenameAndCleanIniKeysSmart(file, Projects::IniKeyRules(keys), Report());
        QString result = QString::fromUtf8(ReadBytes(file));
        result.remove(QChar(0xFEFF));
        // Dropping empty parts hides blank lines between sections from the comparison. Lines ended
        // by a bare line feed would stay joined and fail it.
        return result.split("\r\n", Qt::SkipEmptyParts);
    }
};

TEST_F(Migration, LegacyKeysAreRenamedUnknownKeysDroppedAndKeysSorted)
{
    struct TCase
    {
        const char *input;
        QStringList expected;
    };
    // When an old and a current key meet, the current one keeps its value: ssl = on gives way to
    // tls_enabled = off. WEB_ROOT counts as current despite its capitals and keeps its spelling.
    // Sorting ignores case, since plain byte order would put WEB_ROOT before app_start_command. In
    // the last case the sections change places too: two.test is written second and expected first.
    const TCase cases[] = {
        {"[a.test]\r\nssl = on\r\ntls_enabled = off\r\n", {"[a.test]", "tls_enabled = off"}},
        {"[a.test]\r\nweb_engine = Nginx\r\nphp_engine = PHP\r\nnginx_engine = Other\r\n",
         {"[a.test]", "http_engine = Nginx", "php_engine  = PHP"}},
        {"[a.test]\r\nWEB_ROOT = /w\r\nPUBLIC_DIR = /p\r\nSTART_COMMAND = go\r\nunknown = 1\r\n",
         {"[a.test]", "app_start_command = go", "WEB_ROOT          = /w"}},
        {"[one.test]\r\nweb_root = /b\r\napp_start_command = a\r\n\r\n[two.test]\r\nbase_url = u\r\nold = "
         "1\r\n",
         {"[two.test]", "base_url = u", "[one.test]", "app_start_command = a", "web_root          = /b"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.input);
        // Alignment widths differ between cases; compare without the padding.
        QStringList lines = Cleaned(c.input);
        QStringList expected = c.expected;
        // The pattern needs at least one space before the equals sign, so a line written as
        // web_root=/b would still differ from the expected one.
        for (QString &line : lines)
            line.replace(QRegularExpression(" +="), " =");
        for (QString &line : expected)
            line.replace(QRegularExpression(" +="), " =");
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(Migration, AFileWithCurrentKeysIsNotRewrittenWhateverTheirOrder)
{
    const QString file = Root + "/p/.cvn/project.ini";
    Projects::TKeyReplacements keys;
    Projects::FillIniKeyReplacements(keys);
    // This pins the size of the replacement table, so adding or removing an entry means changing
    // the number too.
    EXPECT_EQ(keys.size(), 22);
    // The first text is compact and already sorted. The second has web_root before base_url, bare
    // line feeds and comments, none of which is a reason to write the file.
    for (const QByteArray &text :
         {QByteArray("[a.test]\r\nbase_url=x\r\nweb_root=/w\r\n"),
          QByteArray("; the user's notes\n[a.test]\n\nweb_root = /w   ; served from here\nbase_url = x\n")}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(WriteBytes(file, text));
        const QDateTime before = AnHourAgo(file);
        Projects::RenameAndCleanIniKeysSmart(file, Projects::IniKeyRules(keys), Report());
        EXPECT_EQ(ReadBytes(file), text);
        EXPECT_EQ(QFileInfo(file).lastModified(), before);
    }
}

TEST_F(Migration, AFileThatCannotBeReadIsReportedAsARead)
{
    const QString path = Root + "/home/shop/.cvn/menu.ini";
    ASSERT_TRUE(WriteBytes(path, "[Item]\r\ncommand = \xC3\x28\r\n")); // not UTF-8
    Projects::RenameIniSection(path, Report());
    EXPECT_EQ(reported, QStringList{"err_reading_file"});
    // The next test shows that a readable menu.ini has [Item] renamed, so unchanged bytes here
    // mean that the failed read stopped the work before any writing.
    EXPECT_EQ(ReadBytes(path), "[Item]\r\ncommand = \xC3\x28\r\n");
}

TEST_F(Migration, SkeletonSectionsAreNamedAfterTheProjectFolder)
{
    struct TCase
    {
        const char *file;
        const char *input;
        QStringList sections;
        QString category; // of the renamed section, when it must have one
    };
    // The new name comes from shop, the folder above .cvn: unchanged for project.ini, with -0
    // added for menu.ini. SHOP-0 matches that name but for case and is kept, and the file with two
    // sections keeps both names.
    const TCase cases[] = {
        {"project.ini", "[skeleton.test]\r\nweb_root = /w\r\n", {"shop"}, {}},
        {"menu.ini", "[Item]\r\ncommand = x\r\n", {"shop-0"}, "projects\\shop"},
        {"tasks.ini", "[SHOP-0]\r\nrun = x\r\n", {"SHOP-0"}, {}},
        {"env.ini", "[a]\r\nx = 1\r\n\r\n[b]\r\ny = 2\r\n", {"a", "b"}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = Root + "/home/shop/.cvn/" + c.file;
        ASSERT_TRUE(WriteBytes(path, c.input));
        Projects::RenameIniSection(path, Report());
        TMemIniFile ini(path);
        QStringList sections;
        ini.ReadSections(sections);
        EXPECT_EQ(sections, c.sections);
        QStringList keys;
        ini.ReadSection(sections.first(), keys);
        EXPECT_FALSE(keys.isEmpty());
        if (!c.category.isEmpty()) {
            EXPECT_EQ(ini.ReadString(sections.first(), "category", ""), c.category);
        }
    }
    EXPECT_EQ(reported, QStringList());
}

TEST_F(Migration, LegacyPlaceholdersAreReplacedInEveryFileOfAFolder)
{
    const QString folder = Root + "/p/.cvn/Nginx";
    ASSERT_TRUE(WriteBytes(folder + "/site.conf", "root {PUBLIC_DIR}; # {project_dir}\n"));
    ASSERT_TRUE(WriteBytes(folder + "/.hidden", "{start_command}"));
    ASSERT_TRUE(WriteBytes(folder + "/plain.conf", "nothing to do\n"));
    ASSERT_TRUE(WriteBytes(folder + "/sub/deeper.conf", "{web_engine}"));
    const QDateTime untouched = AnHourAgo(folder + "/plain.conf");
    // Files directly in the folder are handled, the dot file included, but subfolders are not
    // entered: deeper.conf keeps {web_engine}.
    Projects::ReplaceWordsInDirFiles(folder, Projects::LegacyPlaceholders());
    EXPECT_EQ(ReadBytes(folder + "/site.conf"), "root {web_root}; # {project_root}\n");
    EXPECT_EQ(ReadBytes(folder + "/.hidden"), "{app_start_command}");
    EXPECT_EQ(QFileInfo(folder + "/plain.conf").lastModified(), untouched);
    EXPECT_EQ(ReadBytes(folder + "/sub/deeper.conf"), "{web_engine}");
    // A folder that does not exist must be tolerated; there is nothing to compare, so returning
    // normally is the whole check.
    Projects::ReplaceWordsInDirFiles(Root + "/missing", Projects::LegacyPlaceholders());
}

} // namespace

// The project file reader: what a section of project.ini becomes, and each check's report.

#include "projects/projectfile.h"
#include "test_projectsfixture.h"

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// Tests feed a project.ini to InitProject and then inspect two shared results: the domain records,
// looked up by lower-case Unicode host name, and the general log.
class ProjectFile : public TProjectsFixture
{
protected:
    // Reads home/<name> after writing its project.ini.
    void Read(const QString &name, const QByteArray &projectIni)
    {
        Projects::InitProject(AddProject(name, projectIni) + "/.cvn/project.ini");
    }
    QString Text(const QString &key, const char *field) { return Domain(key)[field].Val().ToString(); }
    // Values are collected by ascending integer key, so comparing the result checks the order of
    // the entries as well as their content.
    QStringList List(const QString &key, const char *field)
    {
        QStringList values;
        TAssoc &list = Domain(key)[field];
        for (const Variant &index : list.IntAscKeys())
            values << list[index].Val().ToString();
        return values;
    }
};

// The section name is kept as written in realhost and lower-cased in webhost and in the record's
// key. All three folder fields fall back to the project folder, and base_url keeps its
// {host_decoded} placeholder unexpanded.
TEST_F(ProjectFile, SectionWithoutKeysTakesTheProgramDefaults)
{
    Read("plain", "[Plain.test]\r\n");
    TAssoc &record = Domain("plain.test");
    const QString folder = Root + "/home/plain";
    EXPECT_EQ(record["tag"].Val().ToInt(), 0);
    EXPECT_EQ(Text("plain.test", "realhost"), "Plain.test");
    EXPECT_EQ(Text("plain.test", "webhost"), "plain.test");
    EXPECT_EQ(Text("plain.test", "base_dir"), folder);
    EXPECT_EQ(Text("plain.test", "web_root"), folder);
    EXPECT_EQ(Text("plain.test", "project_root"), folder);
    EXPECT_EQ(Text("plain.test", "base_url"), "http://{host_decoded}:8080");
    EXPECT_EQ(Text("plain.test", "php_engine"), "");
    EXPECT_EQ(Text("plain.test", "project_category"), "");
    EXPECT_EQ(Text("plain.test", "http_port"), "8080");
    EXPECT_EQ(record["project_enabled"].Val(), Variant(true));
    EXPECT_EQ(record["primary_domain"].Val(), Variant(false));
    EXPECT_EQ(record["superdefect"].Val(), Variant(false));
    // The shipped alias gives each project a www name of its own.
    EXPECT_EQ(List("plain.test", "host_aliases"), QStringList{"www.plain.test"});
    EXPECT_EQ(List("plain.test", "host_modules"), QStringList{"System"});
    // The finished lists sit under the names without a trailing underscore; the underscored names
    // must not be present in the record.
    EXPECT_FALSE(record.IsSet("host_modules_"));
    EXPECT_FALSE(record.IsSet("host_aliases_"));
    EXPECT_FALSE(GeneralLog().contains("ERROR"));
}

// One section and its expected outcome. An empty reports list is a check too: the log must then
// hold no ERROR at all.
struct TCheckCase
{
    const char *section;
    const char *keys;
    std::vector<const char *> reports; // texts the log must hold
    bool superdefect;
};

TEST_F(ProjectFile, ChecksReportAndMarkTheDomain)
{
    // The long row of letters is reported as invalid characters, so that message covers more than
    // the character set. AUTO is not resolved for web_root but taken as a folder name, and an
    // empty project_root is an error although a missing one takes the default. ACME as the
    // certificate passes without a key file.
    const TCheckCase cases[] = {
        {"127.0.0.1", "", {"Invalid domain name"}, true},
        {"::1", "", {"Invalid domain name", "The domain name contains invalid characters"}, true},
        {"under_score.test", "", {"The domain name contains invalid characters"}, true},
        {"dots..twice.test", "", {"The domain name contains invalid characters"}, true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.test",
         "",
         {"The domain name contains invalid characters"},
         true},
        {"space.test",
         "web_root = /tmp/with space",
         {"Invalid path (web_root)", "The domain folder was not found"},
         true},
        {"auto.test", "web_root = AUTO", {"The domain folder was not found (web_root)"}, true},
        {"root.test", "project_root =", {"The project folder was not found (project_root)"}, true},
        {"cert.test",
         "tls_enabled = on\r\ntls_cert_file = /nowhere/c.crt\r\ntls_key_file = /nowhere/k.key",
         {"File not found (tls_cert_file)", "File not found (tls_key_file)"},
         true},
        {"acme.test", "tls_enabled = on\r\ntls_cert_file = ACME", {}, false},
        {"codepage.test", "terminal_codepage = utf8", {"Invalid parameter value (terminal_codepage)"}, true},
        {"digits.test", "terminal_codepage = 65001", {}, false},
    };
    for (const TCheckCase &c : cases) {
        SCOPED_TRACE(c.section);
        // Records and log are reset for each case. Otherwise digits.test, which expects no ERROR,
        // would fail on the text left by codepage.test before it.
        Domains().Clear();
        Log::Logger.Open(Root + "/logs/general.log", Platform::LockedOpenMode::Empty);
        const QString key = QString(c.section).toLower();
        Read("checks", QByteArray("[") + c.section + "]\r\n" + c.keys + "\r\n");
        // A domain that fails its checks is still listed, only marked; the assertion also guards
        // the lookups that follow.
        ASSERT_TRUE(Domains().IsSet(key));
        EXPECT_EQ(Domain(key)["superdefect"].Val(), Variant(c.superdefect));
        const QString log = GeneralLog();
        EXPECT_EQ(log.contains("ERROR"), !c.reports.empty()) << log.toStdString();
        for (const char *report : c.reports)
            EXPECT_TRUE(log.contains(report)) << report << "\n" << log.toStdString();
    }
}

TEST_F(ProjectFile, FolderWithQuoteIsNotUsable)
{
    // Both other folders are set to /tmp, so the quote can reach the checks through base_dir
    // alone.
    Read("q\"uote", "[quote.test]\r\nweb_root = /tmp\r\nproject_root = /tmp\r\n");
    EXPECT_EQ(Domain("quote.test")["superdefect"].Val(), Variant(true));
    EXPECT_TRUE(GeneralLog().contains("Invalid path (base_dir)"));
}

TEST_F(ProjectFile, PunycodeAndUnicodeSpellingsAreOneDomain)
{
    Read("first", "[XN--E1AFMKFD.test]\r\n");
    // The record's key is the decoded lower-case name, while webhost holds the lower-case Punycode
    // form and realhost the spelling in the file.
    const QString key = QString::fromUtf8("пример.test");
    ASSERT_TRUE(Domains().IsSet(key));
    EXPECT_EQ(Text(key, "webhost"), "xn--e1afmkfd.test");
    EXPECT_EQ(Text(key, "realhost"), "XN--E1AFMKFD.test");

    // Capital Cyrillic letters fold to the same key, so the second file adds no record. The one
    // that remains becomes unusable, and the log names both the second file and the folder that
    // already holds the name.
    Read("second", QString::fromUtf8("[ПРИМЕР.test]\r\n").toUtf8());
    EXPECT_EQ(Domains().Count(), 1);
    EXPECT_EQ(Domain(key)["superdefect"].Val(), Variant(true));
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains(Root + "/home/second/.cvn/project.ini")) << log.toStdString();
    EXPECT_TRUE(log.contains("The host name is already used by another domain " + Root + "/home/first"));
}

TEST_F(ProjectFile, AliasesAndBindAddress)
{
    Read("alias",
         QString::fromUtf8("[alias.test]\r\n"
                           "server_aliases = www WWW www 10.0.0.1 bad_name пример.test fe80::1%eth0\r\n"
                           "bind_ip = localhost fe80::2%eth0 127.0.0.5\r\n")
             .toUtf8());
    // Duplicates are matched with case, so the second www goes and WWW stays. The Unicode alias is
    // turned into Punycode, the %eth0 zone is cut off, and bad_name is refused. An IP address is
    // allowed here, unlike in a section name.
    EXPECT_EQ(List("alias.test", "host_aliases"),
              (QStringList{"www", "WWW", "10.0.0.1", "xn--e1afmkfd.test", "fe80::1"}));
    EXPECT_EQ(Text("alias.test", "dip"), "fe80::2");
    EXPECT_EQ(Text("alias.test", "bind_ip"), "localhost fe80::2%eth0 127.0.0.5");
    // The refused alias leaves the domain usable.
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("WARNING") && log.contains("bad_name")) << log.toStdString();
    EXPECT_FALSE(log.contains("ERROR"));
    EXPECT_EQ(Domain("alias.test")["superdefect"].Val(), Variant(false));
}

TEST_F(ProjectFile, EnginesResolveAutoAndTakeTheInstalledSpelling)
{
    AddModule("PHP-8.2", true, false);
    AddModule("MySQL-8.0", false, false);
    // The spaces and lower case are deliberate: AUTO takes this setting, and the record must still
    // show PHP-8.2 as installed.
    Settings("projects")["php_engine"].SetVal(" php-8.2 ");
    Read("engines", "[auto.test]\r\nphp_engine = AUTO\r\nenvironment = System mysql-8.0 php-8.2\r\n\r\n"
                    "[none.test]\r\nphp_engine =\r\n");
    EXPECT_EQ(Text("auto.test", "php_engine"), "PHP-8.2");
    // The order of the environment key is kept, and PHP-8.2 appears once although it is also the
    // chosen engine.
    EXPECT_EQ(List("auto.test", "host_modules"), (QStringList{"System", "MySQL-8.0", "PHP-8.2"}));
    // An empty php_engine means no engine, even though the settings name one, so System is the
    // only module left.
    EXPECT_EQ(Text("none.test", "php_engine"), "");
    EXPECT_EQ(List("none.test", "host_modules"), QStringList{"System"});
}

TEST(InstalledNames, TheFirstKeyThatEqualsANameButForCaseGivesItsSpelling)
{
    TAssoc installed(true);
    // Insertion order matters: PHP-8.2 comes first, so php-8.2 resolves to it even though a key
    // with that exact spelling exists.
    for (const char *key : {"PHP-8.2", "php-8.2", "Nginx-1.25", "Ärger-1"})
        installed.Add(QString::fromUtf8(key));
    const Projects::TInstalledNames names(installed);
    // Case folding covers letters beyond ASCII. A name without a match comes back unchanged, and
    // because nothing is trimmed, a trailing space is enough to prevent a match.
    const std::pair<const char *, const char *> cases[] = {
        {"php-8.2", "PHP-8.2"},         {"PHP-8.2", "PHP-8.2"}, {"NGINX-1.25", "Nginx-1.25"},
        {"äRGER-1", "Ärger-1"},         {"apache", "apache"},   {"", ""},
        {"Nginx-1.25 ", "Nginx-1.25 "},
    };
    for (const auto &[name, spelling] : cases)
        EXPECT_EQ(names.Spelling(QString::fromUtf8(name)), QString::fromUtf8(spelling)) << name;
}

TEST_F(ProjectFile, FailingFileTakesBackOnlyItsOwnRecords)
{
    // A default missing from the settings makes the second section of the second file raise.
    Settings("projects").Remove("backend_port");
    Read("one", "[a.test]\r\nbackend_port = 1\r\n");
    // b1.test gives its own backend_port and is read before b2.test raises, so its record already
    // exists and has to be taken back.
    Read("two", "[b1.test]\r\nbackend_port = 1\r\n\r\n[b2.test]\r\n");
    Read("three", "[c.test]\r\nbackend_port = 1\r\n");
    EXPECT_TRUE(Domains().IsSet("a.test"));
    EXPECT_FALSE(Domains().IsSet("b1.test"));
    EXPECT_TRUE(Domains().IsSet("c.test"));
    // Tags start at 0 with a.test. The value 1 shows that the failed file used up no number.
    EXPECT_EQ(Domain("c.test")["tag"].Val().ToInt(), 1);
    const QString log = GeneralLog();
    EXPECT_TRUE(log.contains("The domain configuration file could not be read")) << log.toStdString();
    EXPECT_TRUE(log.contains(Root + "/home/two/.cvn/project.ini"));
}

TEST_F(ProjectFile, BrokenLanguageOrMenuFileMakesEveryDomainUnusable)
{
    const QString folder = AddProject("menu", "[m1.test]\r\n\r\n[m2.test]\r\n");
    // The bytes FF and FE cannot occur in UTF-8, so the menu cannot be decoded. The file must be
    // in place before InitProject runs, hence no call to Read; its capital name must be recognised
    // too.
    ASSERT_TRUE(WriteBytes(folder + "/.cvn/MENU.INI", "[x]\r\ncommand = \xff\xfe\r\n"));
    Projects::InitProject(folder + "/.cvn/project.ini");
    EXPECT_EQ(Domain("m1.test")["superdefect"].Val(), Variant(true));
    EXPECT_EQ(Domain("m2.test")["superdefect"].Val(), Variant(true));
    EXPECT_TRUE(GeneralLog().contains(folder + "/.cvn/MENU.INI")) << GeneralLog().toStdString();
    EXPECT_TRUE(GeneralLog().contains("UTF-8")) << GeneralLog().toStdString();

    const QString langFolder = AddProject("lang", "[l.test]\r\n");
    // This text is plain ASCII, so unlike the menu above it does not fail on its encoding.
    ASSERT_TRUE(WriteBytes(langFolder + "/.cvn/Lang/English.ini", "[main]\r\nerror = again\r\n"));
    Projects::InitProject(langFolder + "/.cvn/project.ini");
    EXPECT_EQ(Domain("l.test")["superdefect"].Val(), Variant(true));
    EXPECT_TRUE(GeneralLog().contains("Error reading the language file"));
}

TEST_F(ProjectFile, FileWithoutSectionsAddsNoDomain)
{
    Read("empty", "; nothing here\r\n");
    // A file holding just a comment is valid input: it yields neither a record nor an error.
    EXPECT_EQ(Domains().Count(), 0);
    EXPECT_FALSE(GeneralLog().contains("ERROR"));
}

} // namespace

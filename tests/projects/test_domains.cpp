// The domain record: its key, the keys it is created with, and the memory of missing components.

#include "projects/domainrecord.h"
#include "test_projectsfixture.h"

using namespace Tarn;
using namespace ProjectsTest;

namespace {

// The key is the host in lower case with encoded labels turned into Unicode. A label that does not
// decode, such as "xn--" with nothing after it, stays as it is.
TEST(DomainKey, LowerCaseAndUnicodeForm)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Site.Test", "site.test"},
        {"XN--E1AFMKFD.test", "пример.test"},
        {"www.xn--e1afmkfd.xn--p1ai", "www.пример.рф"},
        {"xn--.test", "xn--.test"},
        {"xn--zz!!.test", "xn--zz!!.test"},
    };
    for (const auto &[host, key] : cases)
        EXPECT_EQ(Projects::DomainKeyOf(QString::fromUtf8(host)), QString::fromUtf8(key)) << host;
}

// Adds nothing to the shared fixture; it only gives these tests a suite of their own.
class DomainRecord : public TProjectsFixture
{
};

TEST_F(DomainRecord, CreatedWithItsKeysInOrderAndNumberedInReadingOrder)
{
    // The return type is spelled out because a deduced one would drop the reference and hand back
    // a copy of the record.
    const auto add = [](const char *key, const char *host, const char *baseDir,
                        bool superdefect) -> TAssoc & {
        return Projects::AddDomainRecord(key,
                                         Projects::NewDomainRecord(host, baseDir, key, superdefect, true));
    };
    add("a.test", "A.test", "/p", false);
    TAssoc &second = add("b.test", "b.test", "/p", true);
    QStringList keys;
    for (const Variant &key : second.Keys())
        keys << key.ToString();
    EXPECT_EQ(keys, (QStringList{"tag", "realhost", "base_dir", "webhost", "superdefect", "defected",
                                 "php_engine", "http_engine", "node_engine", "envs", "host_modules",
                                 "host_aliases", "dip", "project_category", "primary_domain"}));
    // Tags count from 0 in the order of adding, so the second record gets 1.
    EXPECT_EQ(second["tag"].Val().ToInt(), 1);
    EXPECT_EQ(second["superdefect"].Val(), Variant(true));
    // A key already taken is refused even from another base folder.
    EXPECT_THROW(add("a.test", "a.test", "/q", false), EError);
}

TEST_F(DomainRecord, LastMissingComponentIsRemembered)
{
    // Four calls but three reports: the second "three" repeats the remembered name and stays
    // silent.
    for (const char *name : {"one", "two", "three", "three"})
        Projects::ReportMissingComponent("site.test", name);
    EXPECT_EQ((*App)["d_errors"]["site.test"].Val().ToString(), "three");
    EXPECT_EQ(GeneralLog().count("ERROR"), 3);
    EXPECT_TRUE(GeneralLog().contains("three Not installed"));
}

} // namespace

/*
 * Checks how Env::Cfg expands placeholders in a text and how Env::ExpandEnvStr replaces
 * environment variables. The context name selects a module, an addon or a domain in the App tree,
 * and that choice decides which placeholders have a value; the others stay in the text as they
 * are. Much of the expected output depends on the order of replacement, since an inserted value is
 * itself searched by the placeholders that follow. SetUp builds the tree once per test, and tests
 * that need other values change App before they expand.
 */
#include "catalogue/envparts.h"
#include "catalogue/placeholders.h"
#include "core/error.h"
#include "fixture.h"

#include <cstdlib>

using namespace Tarn;
using Tarn::Env::Cfg;

namespace {

// One row of the big table. The members from context to alias are the arguments of Cfg in the
// order of its parameters, and what names the row in a failure message.
struct CfgCase
{
    const char *what;
    const char *context;
    const char *separator;
    const char *text;
    bool expand;
    bool fullReplace;
    const char *ext;
    // Empty means the profile the module itself has selected.
    const char *profile;
    const char *alias;
    QString expected; // "<root>" stands for root_dir, "<token>" for the API token
};

class CfgTest : public Testing::CatalogueTest
{
protected:
    // Each entry serves a particular row of the tables below, so changing a value here means
    // checking the expected texts there.
    void SetUp() override
    {
        CatalogueTest::SetUp();
        Testing::AddModule("web");
        // A second profile with its own port shows that a profile passed to Cfg wins over the
        // selected one: "alt" gives 9090, the default one 8080.
        Testing::AddProfile((*App)["modules"]["web"]["profiles"], "alt");
        (*App)["modules"]["web"]["profiles"]["alt"]["port"].SetVal("9090");
        // This module selects a profile that does not exist, so its placeholders have no values
        // and must stay in the text, while {root_dir} is still replaced.
        TAssoc &noProfile = Testing::AddModule("broken", "default");
        noProfile["profile"].SetVal("missing");
        TAssoc &addon = (*App)["addons"].Add("tools");
        addon.Add("environment_cmd", "set \"T={root_dir}\"");
        addon.Add("environment_cmd_clear", "set \"T=\"");
        // The same name is used for a module and an addon, to show which of the two wins.
        Testing::AddModule("both");
        (*App)["addons"].Add("both");
        // Three domains cover the port suffix: it is left out for plain http on 80 and for https
        // on 443, but ":8443" is written for odd.test, whose http port is a different value again.
        AddDomain("site.test");
        TAssoc &secure = AddDomain("secure.test");
        secure["tls_enabled"].SetVal(true);
        TAssoc &odd = AddDomain("odd.test");
        odd["http_port"].SetVal("8080");
        odd["tls_enabled"].SetVal(true);
        odd["https_port"].SetVal("8443");
        TAssoc &lang = (*App)["lang"];
        // Contains the characters that a batch file treats specially. For .bat the percent sign is
        // doubled and the others get a caret, so "50% <off>" becomes "50%% ^<off^>".
        lang.Add("greeting", "50% <off> & more | ^up");
        lang.Add("with_root", "{root_dir}");
        // The three keys refer to one another to show the order. {lang_a_first} brings in
        // {lang_b_second}, whose turn is still to come, and ends as "B". {lang_c_third} brings in
        // {lang_a_first}, whose turn is over, so that stays as text.
        lang.Add("a_first", "{lang_b_second}");
        lang.Add("b_second", "B");
        lang.Add("c_third", "{lang_a_first}");
        (*App)["modules"]["web"]["profiles"]["default"]["environment_cmd"].SetVal("set \"R={root_dir}\"");
        qputenv("CORVANE_TEST_VAR", "value");
        // Removed explicitly, so a variable of that name in the surrounding environment cannot
        // change the result.
        qunsetenv("CORVANE_TEST_UNSET");
    }

    // The root folder and the token come from the fixture, so the tables hold marks for them. The
    // parameter is a copy because replace() changes the string in place.
    QString Resolve(QString expected) const
    {
        return expected.replace("<root>", root_dir).replace("<token>", api_hash);
    }
};

TEST_F(CfgTest, ExpandsEveryFamilyInItsContext)
{
    const QString root = root_dir;
    // The expected form when the separator is a backslash: the slashes inside the root folder
    // itself are converted too, not just the ones around it.
    QString backslashed = root;
    backslashed.replace(u'/', u'\\');
    // The rows share one tree and leave it unchanged, so they can be reordered freely. A blank
    // context stands for none, and an unknown context name behaves the same way.
    const CfgCase cases[] = {
        {"text without braces", "", "/", "plain %CORVANE_TEST_VAR%", false, false, "", "", "",
         "plain %CORVANE_TEST_VAR%"},
        {"env expanded without braces", "", "/", "plain %CORVANE_TEST_VAR%", true, false, "", "", "",
         "plain value"},
        {"unset env stays", "", "/", "%CORVANE_TEST_UNSET%", true, false, "", "", "", "%CORVANE_TEST_UNSET%"},
        {"unknown placeholder stays", "web", "/", "{no_such_thing}", false, false, "", "", "",
         "{no_such_thing}"},
        {"capitals", "web", "/", "{PORT}:{Port}", false, false, "", "", "", "8080:8080"},
        {"module family", "web", "/",
         "{module_name} {parent_module} {profile_name} {shell_command} {web_ui_url} {terminal_codepage} "
         "{time_zone} {reset_environment}",
         false, false, "", "", "",
         "web parent default sh -i http://127.0.1.11:8080/ 1252 Etc/GMT0 set \"A=\""},
        {"profile value inserted is expanded later", "web", "/", "{environment}", false, false, "", "", "",
         "set \"R=<root>\""},
        {"log level empty", "web", "/", "[{log_level}][{query_log_level}]", false, false, "", "", "",
         "[info][]"},
        {"ip list with blank separator", "web", "/", "{ip}", false, false, "", "", "",
         "127.0.1.11 127.0.1.12"},
        {"chosen profile", "web", "/", "{port} {profile_name}", false, false, "", "alt", "", "9090 alt"},
        {"module without its profile", "broken", "/", "{port} {terminal_codepage} {root_dir}", false, false,
         "", "", "", "{port} {terminal_codepage} <root>"},
        {"module wins over addon", "both", "/", "{module_name}|{addon_name}", false, false, "", "", "",
         "both|{addon_name}"},
        {"addon family", "tools", "/", "{addon_name} {environment} {reset_environment} {terminal_codepage}",
         false, false, "", "", "", "tools set \"T=<root>\" set \"T=\" 65001"},
        {"no context", "", "/", "{terminal_codepage} {time_zone} {port}", false, false, "", "", "",
         "65001 Etc/GMT-1 {port}"},
        {"unknown name is no context", "nowhere", "/", "{time_zone}", false, false, "", "", "", "Etc/GMT-1"},
        {"domain family", "site.test", "/",
         "{base_url} {app_start_command} {web_root} {project_root} {backend_ip} {backend_port} {php_engine} "
         "{node_engine} {http_engine} {terminal_codepage} {host} {host_decoded} {base_dir}",
         false, false, "", "", "",
         "http://site.test/ npm start C:/www/public /srv/site 127.0.0.5 3000 php-8 node-20 nginx 866 "
         "xn--site.test site.test /srv/site"},
        {"domain alias", "site.test", "/", "{host} {host_decoded}", false, false, "", "", "www.site.test",
         "www.site.test www.site.test"},
        {"plain http on 80", "site.test", "/", "{host_scheme}://x{scheme_port}", false, false, "", "", "",
         "http://x"},
        {"https on 443", "secure.test", "/", "{host_scheme}://x{scheme_port}", false, false, "", "", "",
         "https://x"},
        {"https on another port", "odd.test", "/", "{host_scheme}://x{scheme_port} {http_port}", false, false,
         "", "", "", "https://x:8443 8080"},
        {"api urls", "", "/", "{cmd_api_url} {web_api_url} {web_panel_url} {api_domain}", false, false, "",
         "", "",
         "http://127.127.127.127:8780/api/cmd/<token> http://corvane:8780/api/web http://corvane:8780/ "
         "corvane"},
        {"globals", "", "/",
         "{modules_list}|{addons_list}|{cvn_version}|{root_drive}|{short_project_title}|{terminal_ansi_fix}",
         false, false, "", "", "", "mod_a mod_b|nvm|1.2.3|/:|yes|2"},
        {"root folder with forward slashes", "", "/", "{root_dir}\\conf/x", false, true, "", "", "",
         "<root>/conf/x"},
        {"root folder with backslashes", "", "\\", "{root_dir}", false, false, "", "", "", backslashed},
        {"root path", "", "\\", "{root_path}", false, false, "", "", "", backslashed},
        {"full replace by backslash", "", "\\", "a/b\\c", false, true, "", "", "", "a\\b\\c"},
        {"system environment", "", "/", "[{system_environment}]", false, false, "", "", "", "[]"},
        {"language text", "", "/", "{lang_greeting}", false, false, ".conf", "", "",
         "50% <off> & more | ^up"},
        {"language text in a batch file", "", "/", "{lang_greeting}", false, false, ".BAT", "", "",
         "50%% ^<off^> ^& more ^| ^^up"},
        {"log description in a batch file stays unescaped", "", "/", "{lang_show_log_descr_4}", false, false,
         ".bat", "", "", "File: 100% & more"},
        {"language text is not expanded", "", "/", "{LANG_WITH_ROOT}", false, false, "", "", "",
         "{root_dir}"},
        {"later language keys see earlier insertions", "", "/", "{lang_a_first}", false, false, "", "", "",
         "B"},
        {"earlier language keys do not", "", "/", "{lang_c_third}", false, false, "", "", "",
         "{lang_a_first}"},
    };
    for (const CfgCase &c : cases) {
        EXPECT_EQ(Cfg(c.context, c.separator, c.text, c.expand, c.fullReplace, c.ext, c.profile, c.alias),
                  Resolve(c.expected))
            << c.what;
    }
}

// Placeholders are replaced one after another in a fixed order, each in the text the ones before left:
// what a value brings in is replaced only by a placeholder that comes later, also where it joins with
// the text around it.
TEST_F(CfgTest, InsertedTextMeetsOnlyLaterPlaceholders)
{
    // The values of this domain are placeholders themselves. {base_url} has had its turn when
    // backend_ip is inserted and stays, whereas {Host}, the language key, {ROOT_DIR} and
    // {http_engine} come later and are replaced.
    TAssoc &joining = AddDomain("join.test");
    // Also completes a name: in "{http_po{node_engine}}" the inner part becomes "rt", which leaves
    // "{http_port}" and then "80".
    joining["node_engine"].SetVal("rt");
    joining["backend_ip"].SetVal("{base_url}");
    joining["backend_port"].SetVal("{Host}|{lang_b_second}");
    joining["app_start_command"].SetVal("{ROOT_DIR}/x");
    joining["php_engine"].SetVal("{{http_engine}}");
    TAssoc &closing = AddDomain("close.test");
    // Here the values are single braces. "{http_port{node_engine}" turns into "{http_port}" and so
    // into "80", while "{backend_ip}{node_engine}" gives "{}", which names nothing and stays.
    closing["node_engine"].SetVal("}");
    closing["backend_ip"].SetVal("{");
    (*App)["lang"].Add("a_key_whose_placeholder_is_longer_than_most", "long");
    const struct
    {
        const char *context;
        const char *text;
        QString expected;
    } table[] = {
        {"join.test", "{backend_ip}", "{base_url}"},
        {"join.test", "{backend_port}", "xn--site.test|B"},
        {"join.test", "{app_start_command}", "<root>/x"},
        {"join.test", "{http_po{node_engine}}", "80"},
        {"join.test", "{{node_engine}}", "{rt}"},
        {"join.test", "{php_engine}", "{nginx}"},
        {"join.test", "{{host}}|{host|host}|{HOST}{host}{Host}",
         "{xn--site.test}|{host|host}|" + QString("xn--site.test").repeated(3)},
        {"close.test", "{http_port{node_engine}", "80"},
        {"close.test", "{backend_ip}http_port}", "80"},
        {"close.test", "{backend_ip}{node_engine}", "{}"},
        {"close.test", "\u00e4{host}\u00df{ {host} }", "\u00e4xn--site.test\u00df{ xn--site.test }"},
        {"", "{lang_a_key_whose_placeholder_is_longer_than_most} {", "long {"},
        {"", "{{root_dir}}{root_dir", "{<root>}{root_dir"},
        {"", "{}{ }{time_zone }{}", "{}{ }{time_zone }{}"},
    };
    // Some rows contain letters outside ASCII, so the bytes are decoded as UTF-8 before they are
    // expanded.
    for (const auto &[context, text, expected] : table)
        EXPECT_EQ(Cfg(context, "/", QString::fromUtf8(text), false, false), Resolve(expected)) << text;
}

// The separator is placed between the addresses of the profile, except for "no", which leaves only
// the first of them.
TEST_F(CfgTest, ModuleAddressesFollowTheSeparator)
{
    TAssoc &module = (*App)["modules"]["web"];
    const std::pair<const char *, const char *> separators[] = {
        {",", "127.0.1.11,127.0.1.12"}, {"no", "127.0.1.11"}, {" ", "127.0.1.11 127.0.1.12"}};
    for (const auto &[separator, expected] : separators) {
        module["ip_separator"].SetVal(separator);
        EXPECT_EQ(Cfg("web", "/", "{ip}", false, false), expected) << separator;
    }
    // With a single address there is nothing to cut off, and "no" must return it whole.
    module["profiles"]["default"]["ip"].SetVal("127.0.1.11");
    module["ip_separator"].SetVal("no");
    EXPECT_EQ(Cfg("web", "/", "{ip}", false, false), "127.0.1.11");
}

TEST_F(CfgTest, ApiSettingsShapeTheUrls)
{
    TAssoc &general = (*App)["settings"]["general"];
    // Port 80 is dropped from the panel address but still written out in the API address.
    general["api_port"].SetVal("80");
    EXPECT_EQ(Cfg("", "/", "{web_panel_url} {web_api_url}", false, false),
              "http://corvane/ http://corvane:80/api/web");
    // An IPv6 address needs brackets in a URL, or its colons could not be told from the one before
    // the port.
    general["api_ip"].SetVal("::1");
    EXPECT_EQ(Cfg("", "/", "{cmd_api_url}", false, false), "http://[::1]:80/api/cmd/" + api_hash);
    general["terminal_ansi_fix"].SetVal(3);
    general["short_project_title"].SetVal(false);
    EXPECT_EQ(Cfg("", "/", "{terminal_ansi_fix} {short_project_title}", false, false), "3 no");
}

// Shows which values are read even if the text does not ask for them: the text here never names
// the missing key, and the error still has to reach the caller.
TEST_F(CfgTest, MissingValuesReachTheCaller)
{
    (*App)["domains"]["site.test"].Remove("base_dir");
    // Expanding {host} fails for want of base_dir, so the values of a domain are read together.
    EXPECT_THROW(Cfg("site.test", "/", "{host}", false, false), EError);
    (*App)["settings"]["general"]["terminal_ansi_fix"].SetVal("many");
    EXPECT_THROW(Cfg("", "/", "{root_dir}", false, false), EError);
    (*App)["settings"]["general"]["terminal_ansi_fix"].SetVal(0);
    (*App)["lang"].Remove("show_log_descr_4");
    // The log description is needed only for batch files, where it is exempt from escaping. The
    // same text with .ini therefore succeeds without it. The number was put right just before, or
    // its error would hide this one.
    EXPECT_THROW(Cfg("", "/", "{lang_greeting}", false, false, ".bat"), EError);
    EXPECT_EQ(Cfg("", "/", "{lang_greeting}", false, false, ".ini"), "50% <off> & more | ^up");
}

// While a THoldAlwaysValues object lives, the values that each expansion needs are kept from the
// first successful one, so later changes in App go unseen until it is destroyed.
TEST_F(CfgTest, HeldAlwaysValuesAreReadOnceAndOnlyWhileHeld)
{
    TAssoc &general = (*App)["settings"]["general"];
    general["api_domain"].SetVal("first.test");
    {
        // Needs a name: an unnamed temporary would be destroyed at the end of the statement and
        // hold nothing.
        const Env::THoldAlwaysValues held;
        (*App)["var"].Remove("addons_list");
        // The first expansion reads them, so a key App lacks still reaches the caller.
        EXPECT_THROW(Cfg("", "/", "{api_domain}", false, false), EError);
        (*App)["var"].Add("addons_list", "");
        // The failed attempt has kept nothing, so once the key is back the values are read afresh.
        EXPECT_EQ(Cfg("", "/", "{api_domain}", false, false), "first.test");
        general["api_domain"].SetVal("second.test");
        {
            // The inner object ends at once. The outer hold must survive that, and the next
            // expansion still gives first.test.
            const Env::THoldAlwaysValues nested;
        }
        EXPECT_EQ(Cfg("", "/", "{web_api_url}", false, false),
                  "http://first.test:" + general["api_port"].Val().ToString() + "/api/web");
    }
    // The hold is over, so the value set in the meantime shows up.
    EXPECT_EQ(Cfg("", "/", "{api_domain}", false, false), "second.test");
}

TEST(ExpandEnvStr, ReplacesSetVariablesOnly)
{
    qputenv("CORVANE_A", "alpha");
    // The environment entry reads "CORVANE_B=x=wrong". A search by prefix for "CORVANE_B=x"
    // followed by "=" would find it and insert "wrong", so names containing "=" must be left
    // alone.
    qputenv("CORVANE_B", "x=wrong");
    // Set but empty is replaced by nothing, whereas an unset variable keeps its text with both
    // percent signs.
    qputenv("CORVANE_EMPTY", "");
    qunsetenv("CORVANE_NONE");
    // Makes sure that the lower-case name is unset, so the row using it shows that case matters.
    qunsetenv("corvane_a");
    // The closing percent sign of an unknown name can open the next one: in
    // "%CORVANE_NONE%CORVANE_A%" the first part stays as "%CORVANE_NONE" and the second sign
    // starts "%CORVANE_A%", which gives "alpha".
    const std::pair<const char *, const char *> cases[] = {
        {"%CORVANE_A%", "alpha"},
        {"x%CORVANE_A%%CORVANE_A%y", "xalphaalphay"},
        {"[%CORVANE_EMPTY%]", "[]"},
        {"%CORVANE_NONE%", "%CORVANE_NONE%"},
        {"%corvane_a%", "%corvane_a%"},
        {"%CORVANE_NONE%CORVANE_A%", "%CORVANE_NONEalpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%CORVANE_B=x%", "%CORVANE_B=x%"},
        {"50% and %CORVANE_A%", "50% and alpha"},
        {"", ""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Env::ExpandEnvStr(text), expected) << text;
}

} // namespace

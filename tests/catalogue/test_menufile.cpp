/*
 * Feeds small menu files to ReadMenuFile and checks the tree it builds below App["menu"]. Each
 * section that is enabled and has a command becomes an item; its category decides the branch, and
 * a running counter supplies the numbers in the keys and tags. The counter and the tree are shared
 * by successive reads within a test, while the fixture sets up a fresh App for each test. An empty
 * return value stands for success, other text for an error.
 */
#include "catalogue/menufile.h"
#include "catalogue_app.h"
#include "core/globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace Tarn;

namespace {

class MenuFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Needs the path of the temporary folder, hence the optional: the scope is built only
        // after the folder is known to be valid.
        app.emplace(root.path());
        Testing::FillCatalogueApp();
        (*App)["lang"].Add("tools_title", "Werkzeuge");
    }

    // Ends the App scope while its root folder still exists; the folder goes later, with the
    // fixture.
    void TearDown() override { app.reset(); }

    // The file closes when the function returns, so its bytes are flushed before a test hands the
    // path to the reader.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = root_dir + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Writes the usual form of a menu file, with a UTF-8 byte order mark and CRLF line ends, so
    // the reader has to cope with both.
    QString WriteMenu(const QString &name, const QStringList &lines)
    {
        return Write(name, "\xEF\xBB\xBF" + lines.join("\r\n").toUtf8() + "\r\n");
    }

    // The node at a path of keys below App['menu'], nullptr when one is missing.
    static TAssoc *At(const QStringList &keys)
    {
        TAssoc *node = &(*App)["menu"];
        for (const QString &key : keys) {
            // Checked before the step down, so a missing key ends in nullptr and the caller can
            // name the path that failed.
            if (!node->IsSet(key))
                return nullptr;
            node = &(*node)[key];
        }
        return node;
    }

    // Keeps the order of the node, because the tests compare order as well as content.
    static QStringList KeysOf(const TAssoc &node)
    {
        QStringList keys;
        for (const Variant &key : node.Keys())
            keys << key.ToString();
        return keys;
    }

    QTemporaryDir root;
    std::optional<Testing::TAppScope> app;
};

TEST_F(MenuFileTest, ItemsLandWhereTheirCategorySays)
{
    // [Disabled] and [NoCommand] use up no number: [Logs] is 100001 and [Web], the next item that
    // counts, is 100002. The category of [Web] is a language placeholder that expands to the plain
    // text used by [Db], so both share one branch.
    const QString file = WriteMenu("menu.dat", {"[Logs]",
                                                "command = command_open_logs_viewer",
                                                "caption = Logs",
                                                "hide = on",
                                                "[Disabled]",
                                                "enabled = no",
                                                "command = x",
                                                "[NoCommand]",
                                                "command = ",
                                                "[Web]",
                                                "command = a",
                                                "category = {lang_tools_title}",
                                                "[Db]",
                                                "command = b",
                                                "category = Werkzeuge",
                                                "[Deep]",
                                                "command = c",
                                                "category = Werkzeuge\\Web",
                                                "[All]",
                                                "command = d",
                                                "category = projects",
                                                "[Site]",
                                                "command = e",
                                                "category = PROJECTS\\site.test",
                                                "[Mod]",
                                                "command = f",
                                                "category = modules\\web",
                                                "[Add]",
                                                "command = g",
                                                "category = addons\\tool",
                                                "[PT]",
                                                "command = h",
                                                "category = projects\\site.test\\Tools",
                                                "[Five]",
                                                "command = i",
                                                "category = A\\B\\C",
                                                "[After]",
                                                "command = j",
                                                "work_directory = "});

    EXPECT_EQ(Catalogue::ReadMenuFile(file), "");

    // The keys lead to an item, with each numbered key made of number, three hyphens and caption.
    // A category takes the number of the item that first needed it, so Werkzeuge carries 100002
    // from [Web] and also holds 100003 from [Db].
    struct Place
    {
        QStringList keys;
        const char *obj; // nullptr: the item has no obj
    };
    // The category Web made for [Deep] is a new node, 100004, apart from the item 100002 of the
    // same caption. "PROJECTS\site.test" matches the projects branch in any case and puts the
    // second part into obj. With a third part, as for [PT], ordinary categories are made at the
    // top level instead.
    const Place places[] = {
        {{".root", "100001---Logs"}, ""},
        {{".root", "100002---Werkzeuge", "100002---Web"}, nullptr},
        {{".root", "100002---Werkzeuge", "100003---Db"}, nullptr},
        {{".root", "100002---Werkzeuge", "100004---Web", "100004---Deep"}, nullptr},
        {{"projects", "100005---All"}, ""},
        {{"projects", "100006---Site"}, "site.test"},
        {{"modules", "100007---Mod"}, "web"},
        {{"addons", "100008---Add"}, "tool"},
        {{"100009---projects", "100009---Tools", "100009---PT"}, nullptr},
        {{".root", "100011---After"}, ""},
    };
    for (const Place &place : places) {
        TAssoc *item = At(place.keys);
        ASSERT_TRUE(item) << place.keys.join(' ').toStdString();
        const qint64 n = place.keys.last().section("---", 0, 0).toLongLong();
        // The tag follows from the number in the key: item 100001 has tag 190001.
        EXPECT_EQ((*item)["tag"].Val().ToInt64(), n + 90000);
        EXPECT_EQ(item->IsSet("obj"), place.obj != nullptr) << place.keys.join(' ').toStdString();
        if (place.obj) {
            EXPECT_EQ((*item)["obj"].Val().ToString(), place.obj);
        }
    }
    EXPECT_EQ(KeysOf((*App)["menu"]),
              QStringList({".root", "projects", "modules", "addons", "100009---projects"}));
    EXPECT_EQ(KeysOf((*App)["menu"][".root"]),
              QStringList({"100001---Logs", "100002---Werkzeuge", "100011---After"}));
    // Ten sections before the last one would give another total; the 11 counts the items that took
    // a number, among them [Five] with 100010, for which neither list above gains a node.
    EXPECT_EQ(menu_counter.load(), 100011);

    TAssoc &logs = *At({".root", "100001---Logs"});
    EXPECT_EQ(KeysOf(logs),
              QStringList({"tag", "caption", "work_directory", "hide", "icon", "hr_after", "hr_before",
                           "need_state", "need_shell", "need_category", "need_start_cmd", "need_web_ui",
                           "need_use_wt", "need_alias", "command", "obj"}));
    EXPECT_EQ(logs["caption"].Val().ToString(), "Logs");
    EXPECT_EQ(logs["hide"].Val(), Variant(true));
    EXPECT_EQ(logs["hr_after"].Val(), Variant(false));
    EXPECT_EQ(logs["work_directory"].Val().ToString(), "{root_dir}");
    EXPECT_EQ(logs["command"].Val().ToString(), "command_open_logs_viewer");
    // An item inside a category has no obj, and need_start_cmd comes before need_category here,
    // the reverse of the order above.
    EXPECT_EQ(KeysOf(*At({".root", "100002---Werkzeuge", "100003---Db"})),
              QStringList({"tag", "caption", "work_directory", "hide", "icon", "hr_after", "hr_before",
                           "need_state", "need_shell", "need_start_cmd", "need_category", "need_web_ui",
                           "need_use_wt", "need_alias", "command"}));
    // An empty work_directory gets the same default as an absent one, and the placeholder is
    // stored unexpanded.
    EXPECT_EQ((*At({".root", "100011---After"}))["work_directory"].Val().ToString(), "{root_dir}");
}

TEST_F(MenuFileTest, CategoriesAreSharedWithinOneFileOnly)
{
    const QStringList lines = {"[A]", "command = a", "category = Tools"};
    EXPECT_EQ(Catalogue::ReadMenuFile(WriteMenu("one.ini", lines)), "");
    EXPECT_EQ(Catalogue::ReadMenuFile(WriteMenu("two.ini", lines)), "");
    // The second file does not join the first file's Tools branch but makes its own. The counter
    // runs on across files, so the two keys differ.
    EXPECT_EQ(KeysOf((*App)["menu"][".root"]), QStringList({"100001---Tools", "100002---Tools"}));
}

TEST_F(MenuFileTest, MissingAndBrokenFiles)
{
    // A file that does not exist is no error: nothing is returned and nothing is added.
    EXPECT_EQ(Catalogue::ReadMenuFile(root_dir + "/none.ini"), "");
    EXPECT_EQ((*App)["menu"].Count(), 0);

    // The bytes FF and FE cannot occur in UTF-8, so decoding has to fail.
    const QString broken = Write("broken.ini", "[A]\r\ncommand = \xff\xfe\r\n");
    const QString error = Catalogue::ReadMenuFile(broken);
    EXPECT_TRUE(error.contains(broken)) << error.toStdString();
    EXPECT_TRUE(error.contains("UTF-8")) << error.toStdString();
    // Still at its starting value, so the broken file was refused before any item took a number.
    EXPECT_EQ(menu_counter.load(), 100000);
}

} // namespace

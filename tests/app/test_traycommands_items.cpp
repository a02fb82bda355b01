// The tray's menu-file items through the dispatcher: each finds its item again, starts the stand-in
// program with the placeholders of its object in its folder and with the program's inherited
// environment; a value from a project file stays one argument; what names no runnable item starts
// nothing and says nothing.

#include "traycommands_fixture.h"

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

// Writes one menu file for each kind of owner: the program, a project, a module and an addon. All
// their items start the recorder, whose output shows what a command line was expanded to.
class MenuItems : public TTrayCommandsTest
{
protected:
    void SetUp() override
    {
        TTrayCommandsTest::SetUp();
        // The trailing space lets each item append its own arguments directly.
        const QByteArray recorder = "command = \"{root_dir}/bin/recorder\" ";
        // Three items for the top menu: Top uses a backslash in its folder, Deep sits two
        // categories down and takes its folder from the environment, and Nowhere names a folder
        // that is not created.
        ASSERT_TRUE(WriteBytes(Root + "/system/menu.dat",
                               "[Top]\r\n" + recorder +
                                   "top \"a b\"\r\nwork_directory = {root_dir}\\home\r\n"
                                   "\r\n[Deep]\r\ncategory = Tools\\More\r\n" +
                                   recorder +
                                   "deep\r\nwork_directory = %CORVANE_TEST_FOLDER%/system\r\n"
                                   "\r\n[Nowhere]\r\n" +
                                   recorder + "x\r\nwork_directory = {root_dir}/missing\r\n"));
        // The item uses {host} in its command as well as in its folder, so a test can tell which
        // of them an alias replaces.
        ASSERT_TRUE(
            WriteBytes(Root + "/home/demo/.cvn/menu.ini",
                       "[Site]\r\ncategory = projects\\demo.test\r\n" + recorder +
                           "{host} {app_start_command}\r\nwork_directory = {root_dir}/logs/{host}\r\n"));
        ASSERT_TRUE(WriteBytes(Root + "/modules/heartbeat/corvane_data/menu.ini",
                               "[Beat]\r\ncategory = modules\\heartbeat\r\n" + recorder +
                                   "{module_name} {profile_name}\r\n"
                                   "work_directory = {root_dir}/modules/{module_name}\r\n"));
        ASSERT_TRUE(WriteBytes(Root + "/addons/demo-tools/corvane_data/menu.ini",
                               "[Tool]\r\ncategory = addons\\demo-tools\r\n" + recorder + "tool\r\n"));
        // A start command whose text would break out of its argument if the line were expanded whole.
        const QString project = Root + "/home/demo/.cvn/project.ini";
        // The line is appended to the project file that is already there, so its other keys stay.
        ASSERT_TRUE(
            WriteBytes(project, ReadBytes(project) + "app_start_command = x\" & touch pwned & \"y\r\n"));
        // Folders for both the domain and its alias exist. An alias command that picked the wrong
        // one would therefore start there and show it in the record, not merely fail.
        QDir().mkpath(Root + "/logs/demo.test");
        QDir().mkpath(Root + "/logs/www.demo.test");
        qputenv("CORVANE_TEST_FOLDER", Root.toUtf8());
        // The terminal of items that are not hidden notes its arguments and runs what follows -e.
        ASSERT_TRUE(WriteExecutable(Root + "/bin/terminal",
                                    "#!/bin/sh\n"
                                    "printf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n"
                                    "shift\nexec \"$@\"\n"));
        // Reads the installation only now, since the menu files and the variable above have to be
        // in place first.
        Read();
        (*App)["settings"]["general"].Add("terminal_command", "{root_dir}/bin/terminal -e");
    }
    void TearDown() override
    {
        qunsetenv("CORVANE_TEST_FOLDER");
        TTrayCommandsTest::TearDown();
    }

    // Tags are looked up by level and caption because they are given out when the menus are read;
    // a number written into a test could go stale.
    QString Tag(const char *level, const char *caption) { return QString::number(ItemTag(level, caption)); }
    QString DomainTag() { return QString::number(Domain("demo.test")["tag"].Val().ToInt64()); }

    // Runs the command text and returns the recorded arguments and folder; the entry waits for the
    // start's outcome (done now, delete once the start was tried) and carries no error.
    QString Started(const QString &api)
    {
        // Right after Run the entry is done but not yet marked for deletion, which tells a start
        // still under way from a command that was dropped.
        const std::int64_t id = Run(api);
        EXPECT_TRUE(Entry(id)["done"].Val().ToBool()) << api.toStdString();
        EXPECT_FALSE(Entry(id)["delete"].Val().ToBool()) << api.toStdString() << GeneralLog().toStdString();
        // The record is fetched before the error is checked, so the program has run by the time
        // the error flag is read.
        const QStringList record = Record();
        EXPECT_FALSE(Entry(id)["error"].Val().ToBool())
            << Entry(id)["error_msg"].Val().ToString().toStdString();
        QStringList seen;
        for (const QString &line : record) {
            // Only arguments in angle brackets, the folder and the inherited mark are kept, in the
            // order recorded; other lines would differ between machines.
            if (line.startsWith(u'<') || line.startsWith(QLatin1String("folder=")) ||
                line == QLatin1String("CORVANE_INHERITED_MARK=from the program's start")) {
                seen << line;
            }
        }
        return seen.join(u'|');
    }
};

TEST_F(MenuItems, EachVerbStartsItsItemInTheContextOfItsObject)
{
    const QString mark = "CORVANE_INHERITED_MARK=from the program's start";
    // The quotes group a b into one argument and are gone from the result, and {root_dir}\home has
    // become a path with a forward slash.
    EXPECT_EQ(Started("MenuCommand/" + Tag(".root", "Top")),
              QStringList({"<top>", "<a b>", "folder=" + Root + "/home", mark}).join(u'|'));
    EXPECT_EQ(Started("MenuCommand/" + Tag(".root", "Deep")),
              QStringList({"<deep>", "folder=" + Root + "/system", mark}).join(u'|'))
        << "two category levels down; %NAME% in the folder expanded";
    // The value x" & touch pwned & "y arrives as a single argument with its quotes and ampersands
    // unchanged. Splitting the line after inserting the value would have cut it into several.
    EXPECT_EQ(
        Started("DomainCommand/demo.test/" + DomainTag() + "/" + Tag("projects", "Site")),
        QStringList({"<demo.test>", R"(<x" & touch pwned & "y>)", "folder=" + Root + "/logs/demo.test", mark})
            .join(u'|'))
        << "a project's value stays one argument";
    EXPECT_EQ(Started("AliasCommand/www.demo.test/" + DomainTag() + "/" + Tag("projects", "Site")),
              QStringList({"<www.demo.test>", R"(<x" & touch pwned & "y>)",
                           "folder=" + Root + "/logs/demo.test", mark})
                  .join(u'|'))
        << "the alias takes the host's place in the command only";
    EXPECT_EQ(
        Started("ModuleCommand/heartbeat/" + Tag("modules", "Beat")),
        QStringList({"<heartbeat>", "<default>", "folder=" + Root + "/modules/heartbeat", mark}).join(u'|'));
    // This is the work folder of the project item, where the touch inside the value would have
    // left its file if a shell had run it.
    EXPECT_FALSE(QFileInfo::exists(Root + "/logs/demo.test/pwned"));
    EXPECT_FALSE(GeneralLog().contains("ERROR")) << GeneralLog().toStdString();
}

TEST_F(MenuItems, AnItemRunsInTheTerminalOfTheSettingsUnlessItIsHidden)
{
    // Neither item names a work folder, and the expected folder is then the root.
    ASSERT_TRUE(WriteBytes(Root + "/system/menu.dat",
                           "[Shown]\r\ncommand = \"{root_dir}/bin/recorder\" shown \"a b\"\r\n"
                           "\r\n[Hidden]\r\ncommand = \"{root_dir}/bin/recorder\" hidden\r\nhide = on\r\n"));
    (*App)["menu"].Clear();
    // The menu was emptied first, so only these two items can be found. The result is an error
    // text, empty on success.
    ASSERT_EQ(Catalogue::ReadMenuFile(Root + "/system/menu.dat"), "");
    const QString terminal = Root + "/bin/terminal.args";

    EXPECT_EQ(
        Started("MenuCommand/" + Tag(".root", "Shown")),
        QStringList({"<shown>", "<a b>", "folder=" + Root, "CORVANE_INHERITED_MARK=from the program's start"})
            .join(u'|'));
    // One argument per line: a b is still a single one after passing through the terminal. The -e
    // comes from the setting, not from the item.
    EXPECT_EQ(ReadText(terminal), "-e\n" + Root + "/bin/recorder\nshown\na b\n");

    // The file from the first start has to go, or its absence could not prove anything about the
    // hidden item.
    QFile::remove(terminal);
    EXPECT_EQ(Started("MenuCommand/" + Tag(".root", "Hidden")),
              QStringList({"<hidden>", "folder=" + Root, "CORVANE_INHERITED_MARK=from the program's start"})
                  .join(u'|'));
    EXPECT_FALSE(QFileInfo::exists(terminal)) << "a hidden item runs without a terminal";
}

TEST_F(MenuItems, WhatNamesNoRunnableItemStartsNothingSilently)
{
    (*App)["addons"]["demo-tools"]["enabled"].SetVal(false);
    // The log is compared with this copy at the end, so even a single message from one of the
    // cases fails the test.
    const QString logged = GeneralLog();
    const QString site = Tag("projects", "Site");
    // The module case differs from a working command only in the capital H, and the domain case
    // only in its tag, so a match on the other parts is not enough.
    const QString cases[] = {
        "MenuCommand/" + Tag(".root", "Nowhere"),   // its folder does not exist
        "MenuCommand/" + site,                      // only .root is searched
        "MenuCommand/x1",                           // no decimal tag
        "MenuCommand/" + Tag(".root", "Top") + "/", // one piece too many
        "ModuleCommand/Heartbeat/" + Tag("modules", "Beat"),
        "AddonCommand/demo-tools/" + Tag("addons", "Tool"), // a disabled addon
        "DomainCommand/demo.test/999/" + site,
    };
    for (const QString &api : cases) {
        const std::int64_t id = Run(api);
        // Done and delete are both set as soon as Run returns: nothing was started, so there is no
        // outcome to wait for.
        EXPECT_TRUE(Entry(id)["done"].Val().ToBool() && Entry(id)["delete"].Val().ToBool())
            << api.toStdString();
        EXPECT_FALSE(Entry(id)["error"].Val().ToBool()) << api.toStdString();
    }
    // Switched off last, so that the case with tag 999 above fails because of its tag and not
    // because of the project.
    Domain("demo.test")["project_enabled"].SetVal(false);
    const std::int64_t off = Run("DomainCommand/demo.test/" + DomainTag() + "/" + site);
    EXPECT_TRUE(Entry(off)["delete"].Val().ToBool()) << "a switched-off project runs none of its items";
    EXPECT_EQ(GeneralLog(), logged);
}

TEST_F(MenuItems, AProgramThatCannotStartIsReportedInTheEntryAndTheLog)
{
    // The item is hidden so that the missing program itself is started. Through a terminal the
    // terminal would start well and the failure would be its own affair.
    ASSERT_TRUE(WriteBytes(Root + "/system/menu.dat",
                           "[Broken]\r\ncommand = {root_dir}/bin/no-such-program\r\nhide = on\r\n"));
    (*App)["menu"].Clear();
    ASSERT_EQ(Catalogue::ReadMenuFile(Root + "/system/menu.dat"), "");
    const std::int64_t id = Run("MenuCommand/" + Tag(".root", "Broken"));
    EXPECT_TRUE(Entry(id)["done"].Val().ToBool());
    QElapsedTimer clock;
    clock.start();
    // The outcome arrives while events are processed, so the loop has to run them; a plain sleep
    // would never see it. After 30 seconds it gives up, and the error check below fails.
    while (!Entry(id)["delete"].Val().ToBool() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(Entry(id)["error"].Val().ToBool());
    EXPECT_TRUE(GeneralLog().contains("no-such-program")) << GeneralLog().toStdString();
}

} // namespace

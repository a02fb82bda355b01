/*
 * Builds the tray menu from a settings tree made by hand and compares it with expected text.
 * Helpers fill the tree, Menu::InitMenu turns it into entries of one of the tray's two popups, and
 * Menu::AttachBuiltMenu then offers that popup. The tray is a recorder that notes icon lists,
 * picture indexes and clears. In the dumps two spaces of indent mean one level, brackets hold the
 * icon, # the number, and then come the handler and the check state. The globals RunState, Started
 * and selfchecked decide how much is built.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menudraw.h"
#include "menu/traymenu.h"
#include "traymenu_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

class TrayMenuTest : public TrayMenuFixture
{
protected:
    // The installation of the first test: three projects, four modules, two addons and the program's
    // own commands.
    void FillInstallation()
    {
        // The reference lets the engine flag be set after the module is added. A module with
        // http_engine becomes a choice under Web server, one with php_engine a choice under PHP.
        TAssoc &nginx = AddMenuModule("nginx", {"default", "dev"}, "Web");
        nginx["http_engine"].SetVal(true);
        // The last argument leaves apache off, so its entries lack the check and the green marker.
        AddMenuModule("apache", {"default"}, "Web", false)["http_engine"].SetVal(true);
        AddMenuModule("PHP-8.2", {"default"}, "PHP")["php_engine"].SetVal(true);
        // need_state on keeps the command to running modules, so Open appears under nginx and
        // PHP-8.2 but not under apache.
        AddMenuItem(MenuNode("modules"), "100004---Open", 190004, "Open", "open", {{"need_state", "on"}});

        AddMenuAddon("tool", "Tools");
        AddMenuAddon("other", "Tools");
        // obj ties Run to one addon. The addon named other is left without a command and does not
        // appear in the menu at all.
        AddMenuItem(MenuNode("addons"), "100005---Run", 190005, "Run", "run", {{"obj", "tool"}});

        // b.test is added first and gets number 11, a.test 12 and old.test 13, but the menu lists
        // them by name. Its only module is off, which brings the Modules on entry that a.test
        // lacks.
        AddProject("b.test")["host_modules"].Add(0, "apache");
        TAssoc &a = AddProject("a.test");
        a["http_engine"].SetVal("nginx");
        a["host_modules"].Add(0, "nginx");
        // A project switched off moves to the archive, where it offers Switch on and not the
        // Browse command.
        AddProject("old.test", false);
        AddMenuItem(MenuNode("projects"), "100006---Browse", 190006, "Browse", "browse");

        TAssoc &root = MenuNode(".root");
        AddMenuItem(root, "100001---Logs", 190001, "Logs", "command_open_logs_viewer",
                    {{"icon", "file-lines"}, {"hr_after", true}});
        AddMenuItem(root.Add("100002---Tools"), "100003---Shell", 190003, "Shell", "shell",
                    {{"icon", "terminal"}});
    }
};

TEST_F(TrayMenuTest, SectionsComeInTheirOrderWithTheirEntries)
{
    FillInstallation();
    const QStringList chooserB = {
        "    apache [regular-circle] ChangeWebServ",
        "    Do not use [regular-circle-dot] ChangeWebServ checked",
        "    nginx [cvngreen-regular-circle] ChangeWebServ",
    };
    const QStringList php = {
        "  PHP: Do not use [cube]",
        "    Do not use [regular-circle-dot] ChangePHP checked",
        "    PHP-8.2 [cvngreen-regular-circle] ChangePHP",
        "  -",
        "  Switch off [briefcase] DomainOffCommand",
    };
    QStringList expected = {
        "a.test [cvngreen-earth] #12",
        "  Browse [gear] #190006 DomainCommand",
        "  -",
        "  Web server: nginx [cvngreen-cube]",
        "    apache [regular-circle] ChangeWebServ",
        "    Do not use [regular-circle] ChangeWebServ",
        "    nginx [cvngreen-regular-circle-dot] ChangeWebServ checked",
    };
    expected << php;
    expected << QStringList{"b.test [earth] #11",
                            "  Browse [gear] #190006 DomainCommand",
                            "  -",
                            "  Modules on [toggle-off] OnProjectModules",
                            "  -",
                            "  Web server: Do not use [cube]"}
             << chooserB << php;
    expected << QStringList{
        "-",
        "Archived projects [briefcase]",
        "  old.test [earth] #13",
        "    Switch on [reply] DomainOnCommand",
        "-",
        "Modules [cubes]",
        "  PHP-8.2 [cube] checked",
        "    Open [gear] #190004 ModuleCommand",
        "    -",
        "    Profile: default [gear]",
        "      default [regular-circle-dot] ChangeProfile checked",
        "  Web [folder]",
        "    apache [cube]",
        "      -",
        "      Profile: default [gear]",
        "        default [regular-circle-dot] ChangeProfile checked",
        "    nginx [cube] checked",
        "      Open [gear] #190004 ModuleCommand",
        "      -",
        "      Profile: default [gear]",
        "        default [regular-circle-dot] ChangeProfile checked",
        "        dev [regular-circle] ChangeProfile",
        "-",
        "Tools [folder]",
        "  tool [puzzle-piece]",
        "    Run [gear] #190005 AddonCommand",
        "-",
        "Logs [file-lines] #190001 LogMenuItemClick",
        "-",
        "Tools [folder]",
        "  Shell [terminal] #190003 MenuCommand",
        "-",
        "All off [power-off] OffAllModules",
        "Restart [redo] RestartMenuItemClick",
        "Exit [sign-out] ExitMenuItemClick",
    };
    EXPECT_EQ(Build().join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(tray->lists, std::vector{Tray::IconList::Normal});
}

TEST_F(TrayMenuTest, CaptionsArePaddedToTheMinimumWidth)
{
    FillInstallation();
    // 30 characters, so longer than the minimum of 23. The module is alone in its category and so
    // stands directly under Modules, as PHP-8.2 does, instead of in a folder of its own.
    AddMenuModule("a-module-name-of-thirty-chars-", {"default"}, "Other");
    Menu::InitMenu();
    const QList<QAction *> top = tray->CVNSecMenu.actions();
    EXPECT_EQ(top.last()->text(), "Exit" + QString(19, ' '));
    std::function<void(const QList<QAction *> &)> check = [&](const QList<QAction *> &entries) {
        for (const QAction *entry : entries) {
            if (!entry->isSeparator()) {
                EXPECT_GE(entry->text().size(), 23) << entry->text().toStdString();
                // Padding stops at 23: a caption that is longer must not end with a space.
                EXPECT_TRUE(entry->text().size() == 23 || !entry->text().endsWith(' '))
                    << entry->text().toStdString();
            }
            check(OpenedChildren(entry));
        }
    };
    check(top);
    const auto modules =
        std::find_if(top.begin(), top.end(), [](QAction *e) { return e->text().trimmed() == "Modules"; });
    ASSERT_NE(modules, top.end());
    QStringList names;
    for (const QAction *entry : Menu::Children(*modules))
        names << entry->text();
    EXPECT_TRUE(names.contains("a-module-name-of-thirty-chars-")) << "a longer caption stays whole";
}

TEST_F(TrayMenuTest, TheBuildFillsThePopupTheTrayDoesNotOffer)
{
    FillInstallation();
    QMenu other;
    // The popup on offer may be open, so the build takes the other one. When neither of the two is
    // on offer, as with EmptyMenu or no menu, it takes CVNMenu.
    struct Case
    {
        QMenu *offered;
        QMenu *filled;
    } cases[] = {{&tray->CVNMenu, &tray->CVNSecMenu},
                 {&tray->CVNSecMenu, &tray->CVNMenu},
                 {&tray->EmptyMenu, &tray->CVNMenu},
                 {nullptr, &tray->CVNMenu}};
    for (const Case &c : cases) {
        tray->CVNMenu.clear();
        tray->CVNSecMenu.clear();
        // An entry in the popup that is not to be filled. It has to survive the build, which
        // empties only its target.
        QAction *kept = (c.filled == &tray->CVNMenu ? tray->CVNSecMenu : tray->CVNMenu).addAction("kept");
        tray->offered = c.offered;
        Menu::InitMenu();
        EXPECT_EQ(Dump(*c.filled).last(), "Exit [sign-out] ExitMenuItemClick");
        EXPECT_EQ((c.filled == &tray->CVNMenu ? tray->CVNSecMenu : tray->CVNMenu).actions(), QList{kept});
        EXPECT_EQ(tray->offered, c.offered) << "the build itself attaches nothing";
        Menu::AttachBuiltMenu();
        EXPECT_EQ(tray->offered, c.filled);
    }
}

TEST_F(TrayMenuTest, ARebuildFreesTheEntriesOfTheEarlierBuild)
{
    FillInstallation();
    Menu::InitMenu();
    const QStringList first = Dump(tray->CVNSecMenu);
    // Counts objects at every depth. Entries that were only taken out of the menu would leave the
    // dump equal but make this number grow.
    const auto objects = tray->CVNSecMenu.findChildren<QObject *>().size();
    Menu::InitMenu();
    EXPECT_EQ(Dump(tray->CVNSecMenu), first);
    EXPECT_EQ(tray->CVNSecMenu.findChildren<QObject *>().size(), objects);
}

TEST_F(TrayMenuTest, ARunStateBelowRunningBuildsNothing)
{
    FillInstallation();
    // CVNSecMenu is the popup a build would empty and fill, so this entry shows that the build
    // stopped before that.
    tray->CVNSecMenu.addAction("kept");
    RunState = ExitRequested;
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    EXPECT_EQ(tray->imageIndexes, (std::vector{0, 1}));
    EXPECT_TRUE(tray->lists.empty());
    EXPECT_EQ(Dump(tray->CVNSecMenu), QStringList{"kept"});
    EXPECT_TRUE(tray->CVNMenu.actions().isEmpty());
    EXPECT_EQ(tray->offered, &tray->CVNMenu);

    tray->animating = true;
    tray->imageIndexes.clear();
    Menu::InitMenu();
    EXPECT_TRUE(tray->imageIndexes.empty()) << "an animating icon keeps its pictures";
}

TEST_F(TrayMenuTest, WithoutARegisteredTrayNothingIsBuilt)
{
    FillInstallation();
    Tray::Unregister(tray.get());
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    EXPECT_TRUE(tray->CVNMenu.actions().isEmpty());
    EXPECT_TRUE(tray->CVNSecMenu.actions().isEmpty());
}

TEST_F(TrayMenuTest, AnExitAskedForDuringTheBuildEndsWithClearMenu)
{
    FillInstallation();
    // The restart is asked for while the menu is built, as by a request handled meanwhile.
    struct RestartMeanwhile : RecordedTray
    {
        // InitMenu picks the icon list while it builds, so the run state changes in the middle of
        // its work. The check at the start has passed by then.
        void UseList(Tray::IconList list) override
        {
            RecordedTray::UseList(list);
            RunState = RestartRequested;
        }
    };
    tray = std::make_unique<RestartMeanwhile>();
    Menu::InitMenu();
    EXPECT_EQ(tray->clears, 1);
    Menu::AttachBuiltMenu();
    EXPECT_EQ(tray->offered, &tray->EmptyMenu);
}

TEST_F(TrayMenuTest, DefectsAndAFailedStartShowTheRedIcons)
{
    // Started false alone is a failed start and shows red; with selfchecked false too, start-up is
    // still running and counts as no failure. The defect of a disabled project is passed over,
    // that of a hidden one is not.
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        Tray::IconList list;
    } cases[] = {
        {"nothing wrong", [] {}, Tray::IconList::Normal},
        {"a defected task",
         [] {
             (*App)["tasks"].Add("t1").Add("defected", false);
             (*App)["tasks"].Add("t2").Add("defected", true);
         },
         Tray::IconList::Red},
        {"a failed start", [] { Started = false; }, Tray::IconList::Red},
        {"start-up not finished", [] { Started = false, selfchecked = false; }, Tray::IconList::Normal},
        {"an enabled defective project", [] { AddProject("x.test")["defected"].SetVal(true); },
         Tray::IconList::Red},
        {"a hidden defective project", [] { AddProject("x.test", true, "hidden")["defected"].SetVal(true); },
         Tray::IconList::Red},
        {"a disabled defective project", [] { AddProject("x.test", false)["defected"].SetVal(true); },
         Tray::IconList::Normal},
        {"a defective module", [] { AddMenuModule("m", {"p"}, "C")["defected"].SetVal(true); },
         Tray::IconList::Red},
        {"a defective module without its profile",
         [] {
             TAssoc &module = AddMenuModule("m", {"p"}, "C");
             module["defected"].SetVal(true);
             // The module only has the profile p, so its chosen profile does not exist and its
             // defect is passed over.
             module["profile"].SetVal("gone");
         },
         Tray::IconList::Normal},
        {"an addon that did not come up", [] { AddMenuAddon("a", "C", false); }, Tray::IconList::Red},
    };
    for (const Case &c : cases) {
        // The framework has already run SetUp once, so TearDown comes first. Each case then starts
        // from a clean tree and tray, and the recorded lists hold the choice of just one build.
        TearDown();
        SetUp();
        c.arrange();
        Menu::InitMenu();
        EXPECT_EQ(tray->lists, std::vector{c.list}) << c.what;
    }
}

TEST_F(TrayMenuTest, AfterAFailedStartOnlyTheLogViewerAndTheSettingsAreOffered)
{
    FillInstallation();
    TAssoc &root = (*App)["menu"][".root"];
    AddMenuItem(root, "100010---Options", 190010, "Options", "command_open_options", {{"hr_before", true}});
    AddMenuItem(root, "100011---IDN", 190011, "IDN", "command_open_idn_converter", {{"hr_after", true}});
    AddMenuItem(root, "100012---Quit", 190012, "Quit", "command_exit");
    AddMenuItem(root, "100013---Again", 190013, "Again", "command_restart");
    const QStringList started = TopLevel(Build());
    EXPECT_TRUE(started.contains("IDN [gear] #190011 ConverterMenuItemClick"));
    EXPECT_TRUE(started.contains("Quit [gear] #190012 ExitMenuItemClick"));
    EXPECT_TRUE(started.contains("Again [gear] #190013 RestartMenuItemClick"));

    Started = false;
    // Two dividers stand on either side of Options. Before it, Logs asks for one after itself and
    // Options for one ahead of itself. Behind it comes the one IDN asks for, though IDN itself is
    // left out, then the fixed one before Restart.
    EXPECT_EQ(TopLevel(Build()),
              (QStringList{"Logs [file-lines] #190001 LogMenuItemClick", "-", "-",
                           "Options [gear] #190010 PanelMenuItemClick", "-", "-",
                           "Restart [redo] RestartMenuItemClick", "Exit [sign-out] ExitMenuItemClick"}));
    EXPECT_EQ(tray->lists.back(), Tray::IconList::Red);

    // Now start-up counts as unfinished instead of failed: the program's commands are back, the
    // sections are not.
    selfchecked = false;
    const QStringList starting = TopLevel(Build());
    EXPECT_TRUE(starting.contains("IDN [gear] #190011 ConverterMenuItemClick"));
    EXPECT_TRUE(starting.contains("Tools [folder]"));
    EXPECT_FALSE(starting.contains("Modules [cubes]")) << "sections wait for a successful start";
}

TEST_F(TrayMenuTest, ProgramCommandsShowOnlyWhenTheirConditionsHold)
{
    ASSERT_TRUE(QDir(root_dir).mkdir("bin"));
    TAssoc &root = MenuNode(".root");
    // work_directory has to name an existing folder once {root_dir} is filled in. need_use_wt is
    // compared with the use_win_terminal setting, and an unset one counts as off. A caption of -
    // makes an ordinary entry with a command, not a separator.
    struct Case
    {
        const char *caption;
        std::vector<std::pair<const char *, Variant>> fields;
        bool shown;
    } cases[] = {
        {"Folder", {{"work_directory", "{root_dir}/bin"}}, true},
        {"NoFolder",
         {{"work_directory", "{root_dir}/missing"}, {"hr_before", true}, {"hr_after", true}},
         false},
        {"WtOn", {{"need_use_wt", "on"}}, false},
        {"WtOff", {{"need_use_wt", "off"}}, true},
        {"Dash", {{"caption", "-"}}, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Counts the hidden ones too, so WtOff keeps 190004 although only one entry stands before
        // it.
        ++n;
        AddMenuItem(root, QString("1000%1---%2").arg(n).arg(c.caption), 190000 + n, c.caption, "x", c.fields);
    }
    // A folder whose commands are all hidden is left out, nested or not: Failing and Empty go,
    // while Outer stays for the sake of Inner.
    TAssoc &failing = root.Add("100020---Failing");
    AddMenuItem(failing, "100021---Gone", 190021, "Gone", "x", {{"need_use_wt", "on"}});
    TAssoc &outer = root.Add("100030---Outer");
    AddMenuItem(outer.Add("100031---Empty"), "100032---Gone", 190032, "Gone", "x", {{"need_use_wt", "on"}});
    AddMenuItem(outer.Add("100033---Inner"), "100034---Here", 190034, "Here", "x");

    EXPECT_EQ(Build(),
              (QStringList{"Folder [gear] #190001 MenuCommand", "WtOff [gear] #190004 MenuCommand",
                           "- [gear] #190005 MenuCommand", "Outer [folder]", "  Inner [folder]",
                           "    Here [gear] #190034 MenuCommand", "-", "Restart [redo] RestartMenuItemClick",
                           "Exit [sign-out] ExitMenuItemClick"}));
    (*App)["settings"]["general"]["use_win_terminal"].SetVal(true);
    // Settings are read anew by each build. With the terminal on, Gone is shown and brings back
    // the folder Failing.
    EXPECT_TRUE(Build().contains("WtOn [gear] #190003 MenuCommand"));
    EXPECT_FALSE(Build().contains("WtOff [gear] #190004 MenuCommand"));
    EXPECT_TRUE(Build().contains("Failing [folder]"));
}

} // namespace

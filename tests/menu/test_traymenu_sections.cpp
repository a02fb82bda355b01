/*
 * Fills the global App with modules, addons and projects, has the tray menu built from it and
 * compares the entries with expected lines of text. Where the content matters, Build() returns an
 * indented dump that Block and TopLevel cut down. Where the moment of filling matters, a test
 * calls InitMenu and then AttachBuiltMenu itself, because dumping a menu opens its submenus and
 * would fill the very lists under test. Lookups go through tray->offered, the popup of the last
 * build; the next build uses the other of two popups. Settings changed within a test stay changed
 * for its later builds.
 */
#include "core/assocarrays.h"
#include "core/globals.h"
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "traymenu_fixture.h"

#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

using TraySectionsTest = TrayMenuFixture;

// The lines of the dump from the line caption to the next line of the same or a lesser indent.
QStringList Block(const QStringList &dump, const QString &line)
{
    // indexOf compares whole lines, so the caller passes the leading blanks, the icon hint, the
    // tag and the state just as dumped: "  ui [cube]" does not find "  ui [cube] checked". Of
    // equal lines the first is taken.
    const qsizetype start = dump.indexOf(line);
    // A missing line yields an empty list, and mid() of that is empty too, so the comparison fails
    // with the expected lines printed instead of index -1 being read.
    if (start < 0)
        return {};
    // For "    Run" this gives 7 - 3 = 4, two levels at two blanks each. Blanks at the end would
    // count as well, so the depth is right only for lines without them.
    const auto indent = [](const QString &text) { return text.size() - text.trimmed().size(); };
    QStringList block{dump[start]};
    // The strict comparison ends the block at a sibling: from a line indented by 2, lines with 4
    // and 6 are taken and the next one with 2 stops the loop.
    for (qsizetype i = start + 1; i < dump.size() && indent(dump[i]) > indent(dump[start]); ++i)
        block << dump[i];
    return block;
}

// The two modules are opposites, so that an item let through for one is kept out for the other:
// "ui" is enabled and keeps its web address and shell command, "plain" is disabled and has both
// emptied.
TEST_F(TraySectionsTest, ModuleCommandsShowWhenTheirConditionsHold)
{
    TAssoc &withUi = AddMenuModule("ui", {"p"}, "Web");
    TAssoc &plain = AddMenuModule("plain", {"p"}, "Db", false);
    // Both values belong to a profile, not to the module, so they are emptied in "p", the active
    // and only one.
    plain["profiles"]["p"]["web_ui_url"].SetVal("");
    plain["profiles"]["p"]["shell_command"].SetVal("");
    (void)withUi;
    TAssoc &items = MenuNode("modules");
    AddMenuItem(items, "100001---WebUi", 1, "WebUi", "x", {{"need_web_ui", "on"}});
    AddMenuItem(items, "100002---NoShell", 2, "NoShell", "x", {{"need_shell", "off"}});
    AddMenuItem(items, "100003---Bound", 3, "Bound", "x", {{"obj", "plain"}});
    // The category of "ui" is written "Web", so this item appears there only if case is ignored.
    AddMenuItem(items, "100004---Category", 4, "Category", "x", {{"need_category", "WEB"}});
    AddMenuItem(items, "100005---Off", 5, "Off", "x", {{"need_state", "off"}});
    // The directory does not exist, so neither module may show the item. Being last, it would
    // stand before the separator and push that out of its expected place in the compared lines.
    AddMenuItem(items, "100006---Gone", 6, "Gone", "x", {{"work_directory", "{root_dir}/missing"}});
    const QStringList dump = Build();
    EXPECT_EQ(
        Block(dump, "  ui [cube] checked").mid(1, 3),
        (QStringList{"    WebUi [gear] #1 ModuleCommand", "    Category [gear] #4 ModuleCommand", "    -"}));
    EXPECT_EQ(Block(dump, "  plain [cube]").mid(1, 4),
              (QStringList{"    NoShell [gear] #2 ModuleCommand", "    Bound [gear] #3 ModuleCommand",
                           "    Off [gear] #5 ModuleCommand", "    -"}));
}

// "Databases" holds one module and "Web" two, so do_not_group_single_item decides about mysql
// alone: on, it stands directly in the section; off, it gets a folder. Without groups the names
// come in alphabetical order, not in the order of adding.
TEST_F(TraySectionsTest, ModulesGoIntoGroupsAsTheSwitchesSay)
{
    AddMenuModule("mysql", {"p"}, "Databases");
    AddMenuModule("nginx", {"p"}, "Web");
    AddMenuModule("apache", {"p"}, "Web");
    struct Case
    {
        bool groups;
        bool notSingle;
        QStringList entries;
    } cases[] = {
        {true,
         true,
         {"  mysql [cube] checked", "  Web [folder]", "    apache [cube] checked",
          "    nginx [cube] checked"}},
        {true,
         false,
         {"  Databases [folder]", "    mysql [cube] checked", "  Web [folder]", "    apache [cube] checked",
          "    nginx [cube] checked"}},
        {false, true, {"  apache [cube] checked", "  mysql [cube] checked", "  nginx [cube] checked"}},
    };
    for (const Case &c : cases) {
        MenuSetting("show_modules_in_groups").SetVal(c.groups);
        MenuSetting("do_not_group_single_item").SetVal(c.notSingle);
        QStringList entries;
        // Keeps folders and modules and drops what lies below a module. A module in a folder is
        // indented by four, so its children have six blanks. An ungrouped one is indented by two
        // and has its children at four, the depth of a grouped module, so there the profile entry
        // and the separators are recognised by their text.
        for (const QString &line : Block(Build(), "Modules [cubes]"))
            if (!line.startsWith("      ") && !line.contains("Profile") && !line.trimmed().startsWith('-'))
                entries << line;
        // The heading "Modules [cubes]" passes the filter as the first entry, and mid(1) takes it
        // off.
        EXPECT_EQ(entries.mid(1), c.entries) << c.groups << c.notSingle;
    }
}

// The switches go off one after another on the same App, so each check runs with the earlier ones
// still off. The defect changes the module's icon and also serves the last check, which looks for
// it when the module itself is no longer shown.
TEST_F(TraySectionsTest, SectionSwitchesPlaceTheSection)
{
    AddMenuModule("nginx", {"p"}, "Web")["defected"].SetVal(true);
    MenuSetting("show_modules_in_submenu").SetVal(false);
    EXPECT_EQ(TopLevel(Build()).mid(0, 2), (QStringList{"nginx [cvnred-triangle-exclamation] checked", "-"}));
    MenuSetting("show_hr_after_modules").SetVal(false);
    EXPECT_EQ(TopLevel(Build()).mid(0, 2), (QStringList{"nginx [cvnred-triangle-exclamation] checked", "-"}))
        << "the separator of the program's own commands follows";
    MenuSetting("show_modules").SetVal(false);
    // The whole top level is compared here, without mid(), so an entry left over from a section
    // would make the check fail.
    EXPECT_EQ(TopLevel(Build()),
              (QStringList{"-", "All off [power-off] OffAllModules", "Restart [redo] RestartMenuItemClick",
                           "Exit [sign-out] ExitMenuItemClick"}));
    EXPECT_EQ(tray->lists.back(), Tray::IconList::Red) << "a hidden section still counts its defects";
}

// The entry needs one module that all-off would really stop: enabled, with an existing active
// profile that does not set ignore_shutdown_all, and not held by a hidden project while
// keep_active is on.
TEST_F(TraySectionsTest, TheAllOffEntryIsEnabledWhileAModuleWouldBeSwitchedOff)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        bool enabled;
    } cases[] = {
        {"one enabled module", [] { AddMenuModule("a", {"p"}, "C"); }, true},
        {"only disabled modules", [] { AddMenuModule("a", {"p"}, "C", false); }, false},
        {"every enabled module ignores all-off",
         [] { AddMenuModule("a", {"p"}, "C")["profiles"]["p"]["ignore_shutdown_all"].SetVal(true); }, false},
        {"the enabled module lacks its profile",
         [] { AddMenuModule("a", {"p"}, "C")["profile"].SetVal("q"); }, false},
        {"a hidden project keeps the only module",
         [] {
             AddMenuModule("db", {"p"}, "C");
             // The project names "DB" and the module is called "db", so the module counts as kept
             // only if case is ignored.
             AddProject("x.test", true, "hidden")["host_modules"].Add(0, "DB");
         },
         false},
        {"a hidden project keeps the first module only",
         [] {
             // "db" is kept but "web" is not, so the entry stays enabled. A check that settled the
             // matter at the first module would fail here.
             AddMenuModule("db", {"p"}, "C");
             AddMenuModule("web", {"p"}, "C");
             AddProject("x.test", true, "hidden")["host_modules"].Add(0, "db");
         },
         true},
        {"without keep_active a hidden project keeps nothing",
         [] {
             (*App)["settings"]["general"]["keep_active"].SetVal(false);
             // The lone module and its hidden project are as in the case that expects a disabled
             // entry; turning keep_active off is what reverses the result.
             AddMenuModule("db", {"p"}, "C");
             AddProject("x.test", true, "hidden")["host_modules"].Add(0, "db");
         },
         true},
    };
    for (const Case &c : cases) {
        // The framework has already run SetUp once, so TearDown comes first. Each case then starts
        // with a fresh App instead of the modules of earlier cases, and the SetUp of the last case
        // is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        c.arrange();
        const QStringList top = TopLevel(Build());
        // The list is searched for a whole line, so the text without " disabled" does not match a
        // disabled entry.
        EXPECT_TRUE(
            top.contains(QString("All off [power-off] OffAllModules") + (c.enabled ? "" : " disabled")))
            << c.what;
    }
}

TEST_F(TraySectionsTest, AProfileChoiceSitsBelowItsModule)
{
    AddMenuModule("nginx", {"default", "dev"}, "Web");
    Build();
    const QAction *choice = FindEntry(tray->offered->actions(), "dev");
    ASSERT_NE(choice, nullptr);
    // ClickedHandler triggers the entry while a temporary tray records the click, then registers
    // the former tray again.
    EXPECT_EQ(ClickedHandler(choice), Tray::Handler::ChangeProfile);
    // Two steps up are needed: "dev" lies below the entry of the profile choice, and that lies
    // below the module.
    EXPECT_EQ(ParentOf(ParentOf(choice))->text().trimmed(), "nginx");
}

// "Zeta" comes first because a1 does, although "Alpha" is the lesser category name. "b" is alone
// in its category and stands without a folder; "c" and "quiet" match neither item.
TEST_F(TraySectionsTest, AddonsKeepTheOrderOfTheirNames)
{
    AddMenuAddon("a1", "Zeta");
    AddMenuAddon("b", "Alpha");
    AddMenuAddon("c", "Beta");
    AddMenuAddon("z2", "Zeta");
    AddMenuAddon("quiet", "Solo");
    // Category "zeta" fits both a1 and z2 in "Zeta", so the same command with tag 7 appears below
    // each of them.
    AddMenuItem(MenuNode("addons"), "100001---Run", 7, "Run", "x", {{"need_category", "zeta"}});
    AddMenuItem(MenuNode("addons"), "100002---Go", 8, "Go", "x", {{"obj", "b"}});
    EXPECT_EQ(TopLevel(Build()).mid(0, 3), (QStringList{"Zeta [folder]", "b [puzzle-piece]", "-"}))
        << "a group comes where its first addon does; an addon without commands is left out";
    EXPECT_EQ(Block(Build(), "Zeta [folder]"),
              (QStringList{"Zeta [folder]", "  a1 [puzzle-piece]", "    Run [gear] #7 AddonCommand",
                           "  z2 [puzzle-piece]", "    Run [gear] #7 AddonCommand"}));
}

// AddProject gives each project the count so far plus 10 as its tag, from 11 for b.test to 16 for
// big.test. The project in category "hidden" takes 15 and leaves a gap in the dump, while "Hidden"
// with a capital is an ordinary category and is shown.
TEST_F(TraySectionsTest, ProjectsGoIntoGroupsByExtensionOrCategory)
{
    AddProject("b.test");
    AddProject("a.test");
    AddProject("localhost");
    AddProject("shop.test", true, "Shop");
    AddProject("secret.test", true, "hidden");
    AddProject("big.test", true, "Hidden");
    struct Case
    {
        bool groups;
        // When on, a folder with one project gives way to the project itself: big.test, localhost
        // and shop.test stand alone, and ".test" remains a folder because it holds a.test and
        // b.test.
        bool notSingle;
        QStringList top;
    } cases[] = {
        {true, false, {"Hidden [folder]", "Shop [folder]", ".test [folder]", "Top-level domains [folder]"}},
        {true,
         true,
         {"big.test [earth] #16", "localhost [earth] #13", "shop.test [earth] #14", ".test [folder]"}},
        {false,
         false,
         {"a.test [earth] #12", "b.test [earth] #11", "big.test [earth] #16", "localhost [earth] #13",
          "shop.test [earth] #14"}},
    };
    for (const Case &c : cases) {
        MenuSetting("show_projects_in_groups").SetVal(c.groups);
        MenuSetting("do_not_group_single_item").SetVal(c.notSingle);
        const QStringList dump = Build();
        // Other sections follow the projects, so only as many lines as expected are compared. An
        // extra project behind them would go unnoticed here, so the hidden one is searched for
        // separately.
        EXPECT_EQ(TopLevel(dump).mid(0, c.top.size()), c.top) << c.groups << c.notSingle;
        // Joining the lines turns the search into one for a part of the text, which finds the name
        // with any icon, tag or indent.
        EXPECT_FALSE(dump.join('\n').contains("secret.test"));
    }
    EXPECT_FALSE((*App)["dcats"].IsSet("Archived projects")) << "no archive without disabled projects";
    MenuSetting("show_projects_in_groups").SetVal(true);
    MenuSetting("do_not_group_single_item").SetVal(true);
    // The pattern keeps lines with exactly two leading blanks: the projects in the folder, without
    // the folder's own line and without the entries below each project.
    EXPECT_EQ(Block(Build(), ".test [folder]").filter(QRegularExpression("^  \\S")),
              (QStringList{"  a.test [earth] #12", "  b.test [earth] #11"}));
}

// Only site.test has a start command, so "Start" and "NoStart" divide between the two projects,
// and "Alias" may appear as a command of neither.
TEST_F(TraySectionsTest, ProjectCommandsShowForTheirProjects)
{
    AddProject("site.test")["app_start_command"].SetVal("npm start");
    AddProject("other.test");
    TAssoc &items = MenuNode("projects");
    AddMenuItem(items, "100001---Bound", 1, "Bound", "x", {{"obj", "SITE.test"}});
    AddMenuItem(items, "100002---Start", 2, "Start", "x", {{"need_start_cmd", "on"}});
    AddMenuItem(items, "100003---NoStart", 3, "NoStart", "x", {{"need_start_cmd", "off"}});
    AddMenuItem(items, "100004---Alias", 4, "Alias", "x", {{"need_alias", "on"}, {"icon", "link"}});
    // An item captioned "-" shows as a bare separator, without its tag 5 or a handler.
    AddMenuItem(items, "100005----", 5, "-", "x");
    const QStringList dump = Build();
    EXPECT_EQ(
        Block(dump, "site.test [earth] #11").mid(1, 4),
        (QStringList{"  Bound [gear] #1 DomainCommand", "  Start [gear] #2 DomainCommand", "  -", "  -"}));
    EXPECT_EQ(Block(dump, "other.test [earth] #12").mid(1, 3),
              (QStringList{"  NoStart [gear] #3 DomainCommand", "  -", "  -"}));
    const QAction *command = FindEntry(tray->offered->actions(), "Bound");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(ParentOf(command)->text().trimmed(), "site.test");
    // The command's own tag is 1, that of the menu item. The project's tag 11 sits on the entry
    // above, so both entries are needed to tell what to run and for which project.
    EXPECT_EQ(Menu::Tag(ParentOf(command)), 11);
}

TEST_F(TraySectionsTest, AliasesShowTheirUnicodeFormAndTheAliasItem)
{
    TAssoc &site = AddProject("site.test");
    site["host_aliases"].Add(0, "www.site.test");
    site["host_aliases"].Add(1, "xn--mnchen-3ya.test");
    // This name has the prefix of an encoded name but cannot be decoded, which exercises the
    // fallback to the raw text.
    site["host_aliases"].Add(2, "xn--broken-.test");
    Build();
    EXPECT_EQ(FindEntry(tray->offered->actions(), "Aliases"), nullptr) << "no item for aliases, no submenu";

    AddMenuItem(MenuNode("projects"), "100001---Open", 1, "Open", "x",
                {{"need_alias", "on"}, {"icon", "link"}});
    const QStringList dump = Build();
    EXPECT_EQ(Block(dump, "  Aliases [earth]"),
              (QStringList{"  Aliases [earth]", "    münchen.test [link] #1 AliasCommand",
                           "    www.site.test [link] #1 AliasCommand",
                           "    xn--broken-.test [link] #1 AliasCommand"}))
        << "an alias that cannot be decoded shows as it is";
    EXPECT_FALSE(dump.contains("  Open [link] #1 DomainCommand")) << "the alias item is no project command";
    const QAction *alias = FindEntry(tray->offered->actions(), "münchen.test");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(Menu::Tag(ParentOf(ParentOf(alias))), 11);
}

TEST_F(TraySectionsTest, SelectionSubmenusOfferTheInstalledChoices)
{
    TAssoc &site = AddProject("site.test");
    site["node_engine"].SetVal("Node-20.1.0");
    site["http_engine"].SetVal("nginx");
    (*App)["node"].Add("Node-18.0.0");
    (*App)["node"].Add("Node-20.1.0");
    TAssoc &nginx = AddMenuModule("nginx", {"p"}, "Web");
    // AddMenuModule sets this flag to false; setting it makes nginx a web server that projects can
    // choose.
    nginx["http_engine"].SetVal(true);
    nginx["defected"].SetVal(true);
    const QStringList dump = Build();
    // The caption drops the prefix of the chosen "Node-20.1.0", while the choices keep their full
    // names. The chosen one is told by its dotted circle and the check mark.
    EXPECT_EQ(Block(dump, "  Node: 20.1.0 [cube]"),
              (QStringList{"  Node: 20.1.0 [cube]", "    Do not use [regular-circle] ChangeNode",
                           "    Node-18.0.0 [regular-circle] ChangeNode",
                           "    Node-20.1.0 [regular-circle-dot] ChangeNode checked"}));
    // mid(2) skips the caption and "Do not use". The defect of nginx colours both the submenu's
    // icon and that of the choice.
    EXPECT_EQ(Block(dump, "  Web server: nginx [cvnred-cube]").mid(2),
              (QStringList{"    nginx [cvnred-regular-circle-dot] ChangeWebServ checked"}));
    EXPECT_FALSE(dump.join('\n').contains("PHP:")) << "no PHP module, no PHP submenu";
    const QAction *choice = FindEntry(tray->offered->actions(), "Node-18.0.0");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(Menu::Tag(ParentOf(ParentOf(choice))), 11);
}

// The entry of the built popup whose trimmed caption is caption, found without opening any submenu.
QAction *Unopened(const QMenu &popup, const QString &caption)
{
    // findChildren walks the tree of owned objects, so it also reaches entries in submenus already
    // filled, at any depth. An entry whose submenu has not been filled yet is not found, and the
    // result is then null.
    for (QAction *entry : popup.findChildren<QAction *>())
        if (Menu::Caption(entry).trimmed() == caption)
            return entry;
    return nullptr;
}

// The entry of caption in the submenu of the project domain, which is filled when it opens.
QAction *InOpenedProject(const QMenu &popup, const QString &domain, const QString &caption)
{
    QAction *project = Unopened(popup, domain);
    if (project == nullptr)
        return nullptr;
    // Called for its effect, the filling of the project's submenu. The search after it covers the
    // whole popup again, so the caption should not occur in another submenu that is already
    // filled.
    OpenedChildren(project);
    return Unopened(popup, caption);
}

QStringList Lines(const QAction *item)
{
    QStringList lines;
    // Children does not open item itself, so an unfilled list gives no lines. The submenus of its
    // entries are opened by DumpInto.
    DumpInto(lines, Menu::Children(item), QString());
    return lines;
}

TEST_F(TraySectionsTest, ASelectionListIsMadeWhenItOpensFromTheDataOfThen)
{
    TAssoc &site = AddProject("site.test");
    site["http_engine"].SetVal("nginx");
    AddMenuModule("nginx", {"p"}, "Web")["http_engine"].SetVal(true);
    AddMenuModule("apache", {"p"}, "Web", false)["http_engine"].SetVal(true);
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    QAction *project = Unopened(*tray->offered, "site.test");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->menu(), nullptr) << "no submenu is made before the menu that shows the project opens";
    // Emitting the signal stands in for showing the popup. It gives the project an empty submenu,
    // and the project's own opening then fills that.
    emit tray->offered->aboutToShow();
    ASSERT_NE(project->menu(), nullptr) << "the project shows as a submenu before it is filled";
    EXPECT_TRUE(Menu::Children(project).isEmpty()) << "nothing is made before the project opens";
    QAction *chooser = InOpenedProject(*tray->offered, "site.test", "Web server: nginx");
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(chooser->menu(), nullptr) << "the entry shows as a submenu before it is filled";
    EXPECT_TRUE(Menu::Children(chooser).isEmpty()) << "nothing is made before the list opens";

    // A web server added after the build is offered; the caption stays that of the build.
    AddMenuModule("caddy", {"p"}, "Web")["http_engine"].SetVal(true);
    // popup() really shows the list and so emits aboutToShow. The choices are sorted by name
    // regardless of case, with "Do not use" among them between caddy and nginx; the disabled
    // apache has no green icon.
    chooser->menu()->popup(QPoint(0, 0));
    const QStringList shown = {"apache [regular-circle] ChangeWebServ",
                               "caddy [cvngreen-regular-circle] ChangeWebServ",
                               "Do not use [regular-circle] ChangeWebServ",
                               "nginx [cvngreen-regular-circle-dot] ChangeWebServ checked"};
    EXPECT_EQ(Lines(chooser), shown);
    for (const QAction *choice : Menu::Children(chooser))
        EXPECT_FALSE(choice->icon().isNull())
            << "the glyph as an icon: " << Menu::Caption(choice).toStdString();
    chooser->menu()->hide();
    chooser->menu()->popup(QPoint(0, 0));
    EXPECT_EQ(Lines(chooser), shown) << "a list opened again is not filled twice";
    chooser->menu()->hide();

    QAction *caddy = FindEntry(Menu::Children(chooser), "caddy");
    ASSERT_NE(caddy, nullptr);
    EXPECT_EQ(Menu::Tag(ParentOf(ParentOf(caddy))), 11) << "the command names the project by its entry";
    // The dumps above clicked each choice too, but on temporary trays. This click goes to the
    // fixture's tray, which keeps the handler together with the entry.
    caddy->trigger();
    ASSERT_FALSE(tray->clicks.empty());
    EXPECT_EQ(tray->clicks.back(), std::make_pair(Tray::Handler::ChangeWebServ, caddy));

    // A project that is gone by the time its list opens offers nothing to act on.
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    QAction *rebuilt = InOpenedProject(*tray->offered, "site.test", "Web server: nginx");
    ASSERT_NE(rebuilt, nullptr);
    (*App)["domains"].Remove("site.test");
    // The entry and its submenu still date from the build, so the filling has to cope with a
    // project record that no longer exists.
    emit rebuilt->menu()->aboutToShow();
    EXPECT_TRUE(Menu::Children(rebuilt).isEmpty());
}

TEST_F(TraySectionsTest, ARebuildWhileAListIsOpenFreesItWithoutLeavingItsFillBehind)
{
    TAssoc &site = AddProject("site.test");
    site["http_engine"].SetVal("nginx");
    AddMenuModule("nginx", {"p"}, "Web")["http_engine"].SetVal(true);
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    QMenu *popup = tray->offered;
    popup->popup(QPoint(0, 0));
    QAction *opened = InOpenedProject(*popup, "site.test", "Web server: nginx");
    ASSERT_NE(opened, nullptr);
    // A QPointer turns null when its object is destroyed, which lets the test see that the menu
    // was freed without touching freed memory.
    QPointer<QMenu> open = opened->menu();
    open->popup(QPoint(10, 10));
    ASSERT_FALSE(open->actions().isEmpty());
    QPointer<QAction> choice = open->actions().first();

    // The next build fills the other popup; the one after it empties the open one.
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    EXPECT_FALSE(open.isNull()) << "the offered popup is not touched while it may be open";
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    // With two popups in turn, the second rebuild comes back to the first one, the one still open;
    // without this the null checks below would prove nothing.
    ASSERT_EQ(tray->offered, popup);
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(choice.isNull());
    popup->hide();

    QAction *chooser = InOpenedProject(*popup, "site.test", "Web server: nginx");
    ASSERT_NE(chooser, nullptr);
    // The list is opened anew in the rebuilt popup, so it must hold the choices once, with nothing
    // added by the freed list.
    chooser->menu()->popup(QPoint(10, 10));
    EXPECT_EQ(Lines(chooser).size(), 2) << "Do not use, nginx";
    chooser->menu()->hide();
}

qsizetype EntriesWithIcons(const QMenu &menu)
{
    qsizetype count = 0;
    // Counts the menu's own entries without descending into submenus; a separator without an icon
    // adds nothing.
    for (const QAction *entry : menu.actions())
        count += entry->icon().isNull() ? 0 : 1;
    return count;
}

// A popup that nobody opens gets no pictures: its entries get their icons when it is about to show, or
// when a shell that shows it takes it over, and again after every build of it.
TEST_F(TraySectionsTest, TheEntriesGetTheirIconsWhenThePopupOpensOrAShellTakesIt)
{
    AddMenuModule("nginx", {"p"}, "Web");
    AddProject("site.test");
    // The two popups take turns: each is built, made ready one way, and built again.
    for (const bool opened : {true, false, true, false}) {
        Menu::InitMenu();
        Menu::AttachBuiltMenu();
        QMenu &popup = *tray->offered;
        // The first and third passes use one popup, the second and fourth the other. From the
        // third on, the popup had icons from its earlier turn, so zero also shows that a rebuild
        // drops them.
        EXPECT_EQ(EntriesWithIcons(popup), 0) << "a popup just built holds no icons";
        if (opened)
            emit popup.aboutToShow();
        else
            Menu::MakePendingGlyphIcons(&popup);
        EXPECT_GT(EntriesWithIcons(popup), 0) << (opened ? "opened" : "taken by a shell");
    }
}

// An open popup shows no new aboutToShow: built again while it stays open, it takes its icons at once.
TEST_F(TraySectionsTest, APopupBuiltAgainWhileItIsOpenGetsItsIconsAtOnce)
{
    AddMenuModule("nginx", {"p"}, "Web");
    AddProject("site.test");
    Menu::InitMenu();
    Menu::AttachBuiltMenu();
    QMenu &open = *tray->offered;
    open.popup(QPoint(10, 10));
    // If the popup were not visible, the final check would concern a closed popup, which gets no
    // icons from a build.
    ASSERT_TRUE(open.isVisible());
    // The next build goes to the other popup, the one after it to the open one.
    for (int build = 0; build < 2; ++build) {
        Menu::InitMenu();
        Menu::AttachBuiltMenu();
    }
    ASSERT_EQ(tray->offered, &open);
    // No aboutToShow is emitted in this test after the rebuild, so the icons must come from the
    // build itself.
    EXPECT_GT(EntriesWithIcons(open), 0);
    open.hide();
}

TEST_F(TraySectionsTest, NativeRenderingLeavesEveryMenuToTheDesktopStyle)
{
    AddMenuModule("nginx", {"p"}, "Web");
    AddProject("site.test");
    for (const bool native : {false, true}) {
        MenuSetting("native_rendering").SetVal(native);
        // The dump is not used, but making it opens the submenus, so those created on opening
        // exist when they are collected below.
        Build();
        QList<QMenu *> menus{tray->offered};
        for (QMenu *submenu : tray->offered->findChildren<QMenu *>())
            menus << submenu;
        // Guards the loop against passing on too few menus: besides the popup at least three
        // submenus must have been found.
        ASSERT_GT(menus.size(), 3);
        for (const QMenu *menu : menus)
            EXPECT_EQ(Menu::HasOwnerDrawing(menu), !native);
    }
}

} // namespace

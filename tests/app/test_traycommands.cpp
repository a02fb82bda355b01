/*
 * Checks how a click in the tray menu becomes a text command and when that text is queued.
 * CommandText reads the caption and tag of the clicked item and climbs to the menus above it for
 * the names and tags of their objects. Queue puts the text into modules_commands in App, provided
 * the start has succeeded and the program is running. The fixture builds a small menu by hand, so
 * the texts need no menu builder, and only the queue test needs App.
 */
#include "app/tray.h"
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/globals.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace Tarn;
using TrayCommands::Kind;

namespace {

// The tag is kept as the data of the action. The menu owns the action, so the returned pointer
// lives as long as the menu.
QAction *Item(QMenu &menu, const QString &caption, qint64 tag)
{
    QAction *item = menu.addAction(caption);
    item->setData(tag);
    return item;
}

QMenu *Submenu(QMenu &menu, const QString &caption, qint64 tag)
{
    QMenu *submenu = menu.addMenu(caption);
    // A submenu has no data of its own; its tag sits on the action that opens it, and that is
    // where a climb from a child finds it.
    submenu->menuAction()->setData(tag);
    return submenu;
}

// A tray menu as the menu builder lays it out: captions padded to the menu width, tags on every item.
class TrayMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QMenu *module = Submenu(root, "  apache-2.4       ", 1001);
        moduleItem = Item(*module, "Open config", 100005);
        QMenu *profiles = Submenu(*module, "Profile", 1002);
        profileEntry = Item(*profiles, "  default  ", 1003);

        QMenu *addon = Submenu(root, "nvm\t", 1004);
        addonItem = Item(*addon, "Install", 100006);

        // Tag 7 identifies the domain. The submenus for PHP and aliases below it carry 0, so a
        // command from inside them has to take the tag one level further up.
        QMenu *project = Submenu(root, " shop.test ", 7);
        domainItem = Item(*project, "Open folder", 100007);
        domainOn = Item(*project, "On", 0);
        QMenu *php = Submenu(*project, "PHP", 0);
        phpEntry = Item(*php, "  php-8.3 ", 11);
        QMenu *aliases = Submenu(*project, "Aliases", 0);
        aliasItem = Item(*aliases, " www.shop.test ", -5);

        // A caption of nothing but blanks and a negative tag are the edge cases of trimming and of
        // writing the number.
        QMenu *blank = Submenu(root, "     ", -9);
        blankItem = Item(*blank, "On", 3);

        menuFileItem = Item(root, "Terminal", 100001);
    }

    QMenu root;
    QAction *moduleItem, *profileEntry, *addonItem, *domainItem, *domainOn, *phpEntry, *aliasItem, *blankItem,
        *menuFileItem;
};

TEST_F(TrayMenu, CommandTextsFromTheClickedItemAndItsParents)
{
    struct Case
    {
        Kind kind;
        QAction *item;
        QString text;
    };
    const Case cases[] = {
        {Kind::OffAllModules, menuFileItem, "OffAllModules"},
        {Kind::MenuCommand, menuFileItem, "MenuCommand/100001"},
        {Kind::ModuleCommand, moduleItem, "ModuleCommand/apache-2.4/100005"},
        {Kind::AddonCommand, addonItem, "AddonCommand/nvm/100006"},
        {Kind::DomainCommand, domainItem, "DomainCommand/shop.test/7/100007"},
        {Kind::DomainOnCommand, domainOn, "DomainOnCommand/shop.test/7"},
        {Kind::DomainOffCommand, domainOn, "DomainOffCommand/shop.test/7"},
        {Kind::OnProjectModules, domainOn, "OnProjectModules/shop.test/7"},
        {Kind::AliasCommand, aliasItem, "AliasCommand/www.shop.test/7/-5"},
        // the three project choices put the domain's tag before the caption
        {Kind::ChangePHP, phpEntry, "ChangePHP/7/php-8.3"},
        {Kind::ChangeNode, phpEntry, "ChangeNode/7/php-8.3"},
        {Kind::ChangeWebServ, phpEntry, "ChangeWebServ/7/php-8.3"},
        {Kind::ChangeProfile, profileEntry, "ChangeProfile/apache-2.4/default"},
        // a caption of blanks leaves an empty part; a negative tag keeps its sign
        {Kind::DomainOnCommand, blankItem, "DomainOnCommand//-9"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TrayCommands::CommandText(c.kind, c.item), c.text) << c.text.toStdString();
    }
}

TEST_F(TrayMenu, ClicksAreQueuedOnlyAfterASuccessfulStartAndWhileRunning)
{
    const Testing::TAppScope scope;
    TAssoc &queue = (*App)["modules_commands"];

    // App exists but the start has not succeeded, so the click is dropped and not kept for later.
    Started = false;
    TrayCommands::Queue(Kind::ModuleCommand, moduleItem);
    EXPECT_EQ(queue.Count(), 0);

    Started = true;
    TrayCommands::Queue(Kind::ModuleCommand, moduleItem);
    ASSERT_EQ(queue.Count(), 1);
    TAssoc &entry = *queue.All().front().Value;
    // The whole command travels in Api. The module and command fields stay empty, and system is
    // false because the entry comes from a click.
    EXPECT_EQ(entry["Api"].Val().ToString(), "ModuleCommand/apache-2.4/100005");
    EXPECT_EQ(entry["module"].Val().ToString(), "");
    EXPECT_EQ(entry["command"].Val().ToString(), "");
    EXPECT_FALSE(entry["system"].Val().ToBool());

    // The entry queued before stays; only the new click is refused.
    RunState = ExitRequested;
    TrayCommands::Queue(Kind::ModuleCommand, moduleItem);
    EXPECT_EQ(queue.Count(), 1);
}

} // namespace

/*
 * Tests the helpers that create, nest, sort, search and draw menu entries, without a settings
 * tree. The popup owns the entries, while a parent entry gets its submenu when a child is first
 * appended. Clicks go from an entry through its bound handler to a recording tray. Captions are
 * kept in two forms, the plain one for sorting and searching and the escaped one that Qt shows.
 */
#include "menu/menudraw.h"
#include "menu/menuitems.h"
#include "traymenu_app.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn;
using namespace Tarn::Testing;

namespace {

class MenuItemsTest : public ::testing::Test
{
protected:
    // Owned by popMenu but not listed in it, so popMenu has no actions until a test adds some.
    void SetUp() override { parent = Menu::CreateMenuItem(&popMenu); }

    // Appends entries to parent; a name beginning with "g" is a group entry.
    void Add(const QStringList &captions)
    {
        for (const QString &caption : captions) {
            QAction *entry = Menu::CreateMenuItem(&popMenu);
            entry->setText(caption);
            Menu::SetHint(entry, caption.startsWith('g') ? "Briefcase" : "cube");
            Menu::AppendChild(parent, entry);
        }
    }

    QStringList Captions() const
    {
        QStringList captions;
        for (const QAction *entry : Menu::Children(parent))
            captions << Menu::Caption(entry);
        return captions;
    }

    QMenu popMenu;
    QAction *parent = nullptr;
};

TEST_F(MenuItemsTest, SortOrdersNaturallyWithGroupsLastBehindOneSeparator)
{
    // Numbers compare by value and letters without regard to case: item 2, Item 9, Item 10, where
    // plain text order would put Item 10 before Item 9. The separator appears whenever there is a
    // group, even with nothing before it.
    struct Case
    {
        QStringList before;
        QStringList after;
    } cases[] = {
        {{"Item 10", "Item 9", "item 2"}, {"item 2", "Item 9", "Item 10"}},
        {{"g2", "b", "g1", "a"}, {"a", "b", "-", "g1", "g2"}},
        {{"g2", "g1"}, {"-", "g1", "g2"}},
        {{"b", "a"}, {"a", "b"}},
        {{"a", "b"}, {"a", "b"}},
        {{"a", "g1"}, {"a", "-", "g1"}},
    };
    for (const Case &c : cases) {
        // Takes out the entries of the case before, its separator included. In the first round
        // there are no children, so the submenu that does not exist yet is not touched.
        for (QAction *entry : Menu::Children(parent))
            parent->menu()->removeAction(entry);
        Add(c.before);
        Menu::SortMenuItems(parent, false);
        EXPECT_EQ(Captions(), c.after) << c.before.join(',').toStdString();
    }
}

TEST_F(MenuItemsTest, RecursiveSortReachesTheChildren)
{
    Add({"b", "a"});
    QAction *b = Menu::Children(parent).first();
    QAction *y = Menu::CreateMenuItem(&popMenu);
    y->setText("y");
    QAction *x = Menu::CreateMenuItem(&popMenu);
    x->setText("x");
    Menu::AppendChild(b, y);
    Menu::AppendChild(b, x);
    Menu::SortMenuItems(parent, false);
    EXPECT_EQ(Menu::Children(b), (QList{y, x}));
    Menu::SortMenuItems(parent, true);
    EXPECT_EQ(Menu::Children(b), (QList{x, y}));
}

TEST_F(MenuItemsTest, SeparatorsAreAddedOnlyWhenAskedFor)
{
    Menu::BuildA(false, &popMenu);
    Menu::BuildB(false, parent);
    EXPECT_TRUE(popMenu.actions().isEmpty());
    EXPECT_EQ(parent->menu(), nullptr);
    Menu::BuildA(true, &popMenu);
    Menu::BuildB(true, parent);
    ASSERT_EQ(popMenu.actions().size(), 1);
    EXPECT_TRUE(popMenu.actions().first()->isSeparator());
    EXPECT_EQ(Captions(), QStringList{"-"});
}

TEST_F(MenuItemsTest, FindIgnoresCaseAndAmpersands)
{
    Add({"Web", "&Tools"});
    EXPECT_EQ(Menu::Find(parent, "tools"), Menu::Children(parent)[1]);
    EXPECT_EQ(Menu::Find(parent, "WEB"), Menu::Children(parent)[0]);
    EXPECT_EQ(Menu::Find(parent, "Other"), nullptr);
}

TEST_F(MenuItemsTest, SubmenusAreDrawnLikeTheMenuThatOwnsTheirEntry)
{
    for (const bool ownerDrawn : {true, false}) {
        QMenu owner;
        Menu::ApplyDrawing(&owner, ownerDrawn);
        QAction *entry = Menu::CreateMenuItem(&owner);
        // The first child makes the submenu, which takes its drawing from the owner, so the
        // owner's drawing is set before this.
        Menu::AppendChild(entry, Menu::CreateMenuItem(&owner));
        EXPECT_EQ(Menu::HasOwnerDrawing(entry->menu()), ownerDrawn);
        EXPECT_EQ(entry->menu()->style() == Menu::OwnerDrawStyle(), ownerDrawn);
    }
}

TEST_F(MenuItemsTest, AClickRunsTheBoundHandlerWithTheEntry)
{
    RecordedTray tray;
    QAction *entry = Menu::CreateMenuItem(&popMenu);
    Menu::Bind(entry, Tray::Handler::ChangeProfile);
    parent->trigger();
    EXPECT_TRUE(tray.clicks.empty()) << "an entry without a handler";
    entry->trigger();
    ASSERT_EQ(tray.clicks.size(), 1u);
    EXPECT_EQ(tray.clicks[0].first, Tray::Handler::ChangeProfile);
    EXPECT_EQ(tray.clicks[0].second, entry);
}

TEST_F(MenuItemsTest, AClickedChoiceKeepsItsCheckStateForTheNextBuildToSet)
{
    RecordedTray tray;
    for (const bool checked : {false, true}) {
        QAction *choice = Menu::CreateMenuItem(&popMenu);
        choice->setCheckable(true);
        choice->setChecked(checked);
        Menu::Bind(choice, Tray::Handler::ChangePHP);
        // Qt flips a checkable action when it is triggered, so the state has to be put back for
        // the click to leave it unchanged.
        choice->trigger();
        EXPECT_EQ(choice->isChecked(), checked);
        EXPECT_EQ(tray.clicks.back().second, choice) << "the click still reaches its handler";
    }
}

TEST_F(MenuItemsTest, CaptionsKeepAmpersandsAndTabsAsText)
{
    QAction *entry = Menu::CreateMenuItem(&popMenu);
    Menu::SetCaption(entry, "R&D\tx");
    EXPECT_EQ(Menu::Caption(entry), "R&D\tx") << "what sort, search and command texts see";
    // The tab fills up to the next multiple of 8 counted in shown characters: R&D takes 3, so 5
    // spaces follow, though the doubled ampersand makes the text one longer.
    EXPECT_EQ(entry->text(), "R&&D     x") << "no mnemonic and no shortcut column";
    popMenu.addAction(entry);
    EXPECT_EQ(popMenu.actions().last()->iconText(), "R&D     x");
    // ab gets 6 spaces to reach column 8, and c gets 7 to reach 16.
    EXPECT_EQ(Menu::ShownCaption("ab\tc\t"), "ab      c       ");
}

} // namespace

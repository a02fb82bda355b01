#pragma once

// A built tray menu on the small installation of traymenu_app.h, with the tray recording.

#include "glyphs/fonts.h"
#include "menu/traymenu.h"
#include "traymenu_app.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace Tarn::Testing {

class TrayMenuFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app.emplace(root.path());
        FillMenuApp();
        // The glyph table, for the entries' icons.
        Fonts = std::make_unique<TAssoc>(false);
        Glyphs::InitFonts();
        Started = true;
        selfchecked = true;
        tray = std::make_unique<RecordedTray>();
    }

    void TearDown() override
    {
        tray.reset();
        app.reset();
    }

    static TAssoc &MenuSetting(const char *key) { return (*App)["settings"]["menu"][key]; }

    // Builds and returns the popup that was filled.
    QStringList Build()
    {
        Menu::InitMenu();
        Menu::AttachBuiltMenu();
        return Dump(*tray->offered);
    }

    QTemporaryDir root;
    std::optional<TAppScope> app;
    std::unique_ptr<RecordedTray> tray;
};

// The entries of the top level, trimmed, without their children.
inline QStringList TopLevel(const QStringList &dump)
{
    QStringList top;
    for (const QString &line : dump)
        if (!line.startsWith(' '))
            top << line;
    return top;
}

// The entry whose submenu holds item, as the tray handlers find it.
inline const QAction *ParentOf(const QAction *item)
{
    for (QObject *holder : item->associatedObjects())
        if (auto *menu = qobject_cast<QMenu *>(holder))
            return menu->menuAction();
    return nullptr;
}

// The first entry below entries, at any depth, whose trimmed caption is caption.
inline QAction *FindEntry(const QList<QAction *> &entries, const QString &caption)
{
    for (QAction *entry : entries) {
        if (entry->text().trimmed() == caption)
            return entry;
        if (QAction *found = FindEntry(OpenedChildren(entry), caption))
            return found;
    }
    return nullptr;
}

} // namespace Tarn::Testing

// Fixed names in a folder are found in any spelling, the exact one first; a listing taken once answers
// as the single lookup does.

#include "catalogue/catalogfolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn::Catalogue;

namespace {

TEST(FixedNames, TheListingAnswersAsTheSingleLookup)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"MENU.INI", "menu.ini", "Lang", "Tasks.ini"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TFixedNames names(dir.path());
    const struct
    {
        const char *asked;
        const char *found; // nullptr: not in the folder
    } cases[] = {
        {"menu.ini", "menu.ini"},   // the exact spelling beats an earlier one in the listing
        {"Menu.Ini", "MENU.INI"},   // else the first of the sorted listing
        {"lang", "Lang"},           //
        {"tasks.ini", "Tasks.ini"}, //
        {"env.ini", nullptr},       //
    };
    for (const auto &c : cases) {
        const QString asked = QString::fromLatin1(c.asked);
        const QString expected = dir.path() + u'/' + QString::fromLatin1(c.found ? c.found : c.asked);
        EXPECT_EQ(names.Path(asked), expected) << c.asked;
        EXPECT_EQ(FixedNamePath(dir.path(), asked), expected) << c.asked;
        EXPECT_EQ(names.Has(asked), c.found != nullptr) << c.asked;
    }
}

TEST(FixedNames, AFolderThatIsNotThereHoldsNothing)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const TFixedNames names(missing);
    EXPECT_FALSE(names.Has(QStringLiteral("menu.ini")));
    EXPECT_EQ(names.Path(QStringLiteral("menu.ini")), missing + QStringLiteral("/menu.ini"));
}

} // namespace

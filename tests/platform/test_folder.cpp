// Listing a folder through its handle: every entry but "." and "..", with its kind, in the order of the
// upper-cased names, also when the records take many reads and when one handle is listed again.

#include "platform/folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn::Platform;

namespace {

QStringList Names(const QList<TFolderEntry> &entries)
{
    QStringList names;
    for (const TFolderEntry &entry : entries) {
        names << entry.Name;
    }
    return names;
}

TEST(FolderEntries, KindsAndOrderOfAFolderOfManyEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Long names, so that the records fill several reads of the listing buffer.
    QStringList expected;
    for (int i = 0; i < 1500; ++i) {
        const QString name = QStringLiteral("entry-%1-").arg(i, 4, 10, QChar(u'0')) + QString(60, u'x');
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        expected << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b-folder")));
    ASSERT_EQ(::symlink("b-folder", QFile::encodeName(dir.filePath(QStringLiteral("A-link"))).constData()),
              0);
    expected.prepend(QStringLiteral("b-folder"));
    expected.prepend(QStringLiteral("A-link"));

    const std::optional<TFolder> folder = TFolder::Open(dir.path(), true);
    ASSERT_TRUE(folder);
    for (int listing = 0; listing < 2; ++listing) {
        const auto entries = folder->Entries();
        ASSERT_TRUE(entries);
        EXPECT_EQ(Names(*entries), expected) << "listing " << listing;
        EXPECT_EQ((*entries)[0].Kind, TEntryKind::Link);
        EXPECT_EQ((*entries)[1].Kind, TEntryKind::Folder);
        EXPECT_EQ((*entries)[2].Kind, TEntryKind::File);
    }
}

TEST(FolderEntries, AnEmptyFolderHasNoEntries)
{
    QTemporaryDir dir;
    const std::optional<TFolder> folder = TFolder::Open(dir.path(), true);
    ASSERT_TRUE(folder);
    const auto entries = folder->Entries();
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->isEmpty());
}

} // namespace

/*
 * Checks how the encoding of a text is told from its bytes, and how words in a file are replaced
 * without harm to the rest. Detection is a plain table; the replacement tests write file.ini into
 * a folder of their own, call ReplaceWordsInFile and compare raw bytes. A replacement either
 * succeeds and keeps the file's encoding, with UTF-8 for ASCII that gains other characters, or
 * raises EError and leaves every byte as it was.
 */
#include "core/error.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn::Utils;

namespace {

// Takes the length from the list, so zero bytes inside UTF-16 text survive, where a string literal
// turned into a QByteArray would end at the first. The elements are unsigned because values such
// as 0xEF do not fit a signed char.
QByteArray Bytes(std::initializer_list<unsigned char> list)
{
    QByteArray bytes;
    for (const unsigned char b : list) {
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

class ReplaceWords : public ::testing::Test
{
protected:
    // Uses the same name each time and truncates, so a second call within a test replaces the
    // first file and the earlier path stays valid. The file is closed, and its data written out,
    // when the function returns.
    QString Write(const QByteArray &bytes)
    {
        const QString path = dir.filePath("file.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Opened without text mode, so line ends are compared exactly as stored.
    static QByteArray Read(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    QStringList Entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

} // namespace

TEST(DetectEncoding, MarksThenShapeOfTheBytes)
{
    // Marks are looked at first, then whether the bytes have the shape of UTF-8; what has neither
    // and is not plain ASCII counts as ANSI. The shape is only lead bytes followed by enough bytes
    // from 0x80 to 0xBF: C3 A9 fits, C3 41 does not. FF FE 00 00 is also the mark of UTF-32LE, but
    // is taken as UTF-16LE followed by a zero character.
    const struct
    {
        QByteArray bytes;
        TTextEncoding encoding;
        bool bom;
    } cases[] = {
        {Bytes({0xEF, 0xBB, 0xBF}), TTextEncoding::UTF8, true},
        {Bytes({0xFF, 0xFE, 0x00, 0x00}), TTextEncoding::UTF16LE, true},
        {Bytes({0xFE, 0xFF, 0x00, 0x41}), TTextEncoding::UTF16BE, true},
        {QByteArray(), TTextEncoding::ASCII, false},
        {QByteArray("plain text\r\n"), TTextEncoding::ASCII, false},
        {Bytes({0xC3, 0xA9}), TTextEncoding::UTF8, false},
        {Bytes({0xE9}), TTextEncoding::ANSI, false},
        {Bytes({0x41, 0xC3}), TTextEncoding::ANSI, false},       // a sequence cut off at the end
        {Bytes({0xC0, 0x80}), TTextEncoding::UTF8, false},       // overlong forms pass
        {Bytes({0xED, 0xA0, 0x80}), TTextEncoding::UTF8, false}, // so do encoded surrogates
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), TTextEncoding::UTF8, false},
        {Bytes({0xF5, 0x80, 0x80, 0x80}), TTextEncoding::ANSI, false},
        {Bytes({0xC3, 0x41}), TTextEncoding::ANSI, false},
        {Bytes({0x80}), TTextEncoding::ANSI, false},
        {Bytes({0xEF, 0xBB}), TTextEncoding::ANSI, false}, // half a mark is a sequence cut off
    };
    for (const auto &c : cases) {
        const TDetectedEncoding detected = DetectEncodingFull(c.bytes);
        EXPECT_EQ(detected.Encoding, c.encoding) << c.bytes.toHex().toStdString();
        EXPECT_EQ(detected.HasBOM, c.bom) << c.bytes.toHex().toStdString();
    }
}

TEST_F(ReplaceWords, KeepsTheMarkAndReplacesIgnoringCase)
{
    const QString path = Write("\xEF\xBB\xBF[main]\r\nurl={Project_URL}/x {PROJECT_URL}\r\n");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile::setPermissions(path, ownerOnly);
    ReplaceWordsInFile(path, {{"{project_url}", "{base_url}"}});
    // Qt also reports the rights of the current user, which on Unix repeat the owner's here; they
    // are masked out so that just the stored bits are compared.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly)
        << "the new file keeps the old one's permissions";
    EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBF[main]\r\nurl={base_url}/x {base_url}\r\n"));
    EXPECT_EQ(Entries(), QStringList{"file.ini"}) << "no temporary file is left behind";
}

TEST_F(ReplaceWords, LeavesAFileWithoutOldWordsUntouched)
{
    const QString path = Write("[main]\r\nkey=value\r\n");
    QFile(path).setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime);
    const QDateTime stamp = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    ReplaceWordsInFile(path, {{"{project_url}", "{base_url}"}});
    EXPECT_EQ(Read(path), QByteArray("[main]\r\nkey=value\r\n"));
    // The content alone could not show this, since a rewrite with the same text reads the same;
    // the time stamp tells the two apart.
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), stamp);
}

TEST_F(ReplaceWords, AppliesThePairsInTheirOrder)
{
    const QString path = Write("a");
    ReplaceWordsInFile(path, {{"a", "b"}, {"b", "c"}});
    EXPECT_EQ(Read(path), "c");
    Write("a");
    // In this order "b" is looked for before there is one, so the later "b" stays.
    ReplaceWordsInFile(path, {{"b", "c"}, {"a", "b"}});
    EXPECT_EQ(Read(path), "b");
}

TEST_F(ReplaceWords, WritesBackInTheFilesOwnEncoding)
{
    const QString e = QString::fromUtf8("\xC3\xA9");
    // The Latin-1 row is no valid UTF-8, because E9 is followed by a blank, and its new "é"
    // becomes the single byte E9. In the ASCII row the same letter becomes C3 A9. The big-endian
    // row also shows that "OLD" is found when looking for "old".
    const struct
    {
        const char *name;
        QByteArray before;
        QString newWord;
        QByteArray after;
    } cases[] = {
        {"UTF-8 without mark", "caf\xC3\xA9 old", "new", "caf\xC3\xA9 new"},
        {"Latin-1", "caf\xE9 old", "n" + e + "w", "caf\xE9 n\xE9w"},
        {"UTF-16LE", Bytes({0xFF, 0xFE, 'o', 0, 'l', 0, 'd', 0, 0xE9, 0}), "new",
         Bytes({0xFF, 0xFE, 'n', 0, 'e', 0, 'w', 0, 0xE9, 0})},
        {"UTF-16BE", Bytes({0xFE, 0xFF, 0, 'O', 0, 'L', 0, 'D'}), "new",
         Bytes({0xFE, 0xFF, 0, 'n', 0, 'e', 0, 'w'})},
        {"ASCII gaining other characters becomes UTF-8", "old", "n" + e + "w", "n\xC3\xA9w"},
    };
    for (const auto &c : cases) {
        const QString path = Write(c.before);
        ReplaceWordsInFile(path, {{"old", c.newWord}});
        EXPECT_EQ(Read(path).toHex(), c.after.toHex()) << c.name;
    }
}

TEST_F(ReplaceWords, RefusesRatherThanLosingText)
{
    // Each text contains "old", so there is something to replace. C0 80 has the shape of UTF-8 and
    // passes detection, but does not decode; the odd last byte is half a UTF-16 unit; Cyrillic
    // letters have no place in Latin-1. Going on would drop or change characters.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString newWord;
    } cases[] = {
        {"UTF-8 with mark that does not decode", "\xEF\xBB\xBFold \xC0\x80", "new"},
        {"UTF-16 with an odd byte count", Bytes({0xFF, 0xFE, 'o', 0, 'l', 0, 'd', 0, 'x'}), "new"},
        {"Latin-1 cannot hold the new word", "caf\xE9 old", QString::fromUtf8("\xD0\xBD\xD0\xBE\xD0\xB2")},
    };
    for (const auto &c : cases) {
        const QString path = Write(c.bytes);
        EXPECT_THROW(ReplaceWordsInFile(path, {{"old", c.newWord}}), Tarn::EError) << c.name;
        EXPECT_EQ(Read(path).toHex(), c.bytes.toHex()) << c.name;
    }
}

TEST_F(ReplaceWords, MissingFileRaises)
{
    // A missing file is not treated as one without the old words, which would return quietly.
    EXPECT_THROW(ReplaceWordsInFile(dir.filePath("missing.ini"), {{"a", "b"}}), Tarn::EError);
}

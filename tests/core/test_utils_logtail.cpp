/*
 * Checks how the last lines of a text or log file are picked, first on strings and then on files
 * written by the ReadLog fixture. Both helpers count line feeds from the end, so a final line feed
 * uses up one of the lines asked for, and both trim the result. File_ReadLog also reports the size
 * of the whole file through its size argument, however little of it is returned.
 */
#include "core/utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

using namespace Tarn::Utils;

TEST(LogTail, LastLinesOfAText)
{
    const QString text = "a\nb\nc\n";
    // For "a\nb\nc\n", n = 1 gives the empty piece after the last line feed and n = 2 gives "c".
    // Zero, a negative n or more lines than there are give the whole text without its outer white
    // space.
    const struct
    {
        QString text;
        qint64 n;
        QString tail;
    } cases[] = {
        {text, 1, ""},        {text, 2, "c"},        {text, 3, "b\nc"},     {text, 5, "a\nb\nc"},
        {text, 0, "a\nb\nc"}, {text, -1, "a\nb\nc"}, {" x\r\n y ", 1, "y"}, {"", 3, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TailLastNLines_ByLF(c.text, c.n), c.tail) << c.text.toStdString() << " " << c.n;
    }
}

class ReadLog : public ::testing::Test
{
protected:
    // Truncates, so one test can write the same log several times.
    QString Write(const QByteArray &bytes)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    // Only the path is set up; the file stays missing until Write is called, which the first test
    // relies on.
    QString path = dir.filePath("general.log");
};

TEST_F(ReadLog, MissingEmptyAndUnreadable)
{
    // A value other than 0, to show that the call resets it when the file is missing.
    qint64 size = 77;
    EXPECT_EQ(File_ReadLog(path, 10, size), "File not found!");
    EXPECT_EQ(size, 0);
    Write("");
    EXPECT_EQ(File_ReadLog(path, 10, size), "");
    EXPECT_EQ(size, 0);
    // A folder exists but cannot be read as a file, hence a different message.
    EXPECT_EQ(File_ReadLog(dir.path(), 10, size), "Error reading from file!");
}

TEST_F(ReadLog, LastLinesWithTheirSize)
{
    Write("one\ntwo\nthree\n");
    qint64 size = 0;
    EXPECT_EQ(File_ReadLog(path, 2, size), "three");
    // 4 + 4 + 6 bytes: the whole file, not just the returned "three".
    EXPECT_EQ(size, 14);
    // A negative count means the same as its positive one, here 3.
    EXPECT_EQ(File_ReadLog(path, -3, size), "two\nthree");
    EXPECT_EQ(File_ReadLog(path, 0, size), "one\ntwo\nthree");
    EXPECT_EQ(File_ReadLog(path, 100, size), "one\ntwo\nthree");
    // The lowest 64-bit number has no positive counterpart, so plainly flipping its sign would
    // overflow; the whole file is expected.
    EXPECT_EQ(File_ReadLog(path, std::numeric_limits<qint64>::min(), size), "one\ntwo\nthree");
}

TEST_F(ReadLog, LineFeedsFarApartAcrossBlocks)
{
    // 3 MiB: the last line feeds lie 1.5 MiB apart, so the scan crosses block borders between them.
    const qint64 half = 3 * 1024 * 1024 / 2;
    // The first two lines fill exactly half bytes (6 + half - 7 + 1), which puts the middle line
    // feed at offset half - 1 and the last one at 2 * half - 2.
    QByteArray bytes = "first\n" + QByteArray(half - 7, 'a') + "\n" + QByteArray(half - 2, 'b') + "\n";
    Write(bytes);
    qint64 size = 0;
    EXPECT_EQ(File_ReadLog(path, 2, size), QString(half - 2, 'b'));
    EXPECT_EQ(size, bytes.size());
    const QString three = File_ReadLog(path, 3, size);
    // The run of a, one line feed and the run of b; the final line feed is trimmed.
    EXPECT_EQ(three.size(), half - 7 + 1 + half - 2);
    EXPECT_TRUE(three.startsWith('a') && three.endsWith('b'));
    EXPECT_TRUE(File_ReadLog(path, 4, size).startsWith("first\n"));
}

TEST_F(ReadLog, ByteLimitKeepsWholeLinesOrCutsOneLongLine)
{
    struct Case
    {
        QByteArray bytes;
        qint64 lines;
        qint64 maxBytes;
        QString tail;
    };
    // In the first three-line case the last 6 bytes are "b\nccc\n": the broken line is dropped and
    // "ccc" remains. With 8 the cut lands just behind a line feed, so "bbb" is whole and stays.
    // When no line starts after the cut, the piece is returned as it is: the last 3 bytes of
    // "aaaaaaa\n" give "aa".
    const Case cases[] = {
        {"aaa\nbbb\nccc\n", 1000, 6, "ccc"},      // the cut falls inside bbb
        {"aaa\nbbb\nccc\n", 1000, 8, "bbb\nccc"}, // the cut falls on the start of bbb
        {"aaa\nbbb\nccc\n", 0, 8, "bbb\nccc"},    // the whole file is asked for
        {"aaa\nbbb\nccc\n", 2, 8, "ccc"},         // the lines end before the cut
        {"aaaaaaa\n", 1000, 3, "aa"},             // no line starts after the cut
        {"aaa\nbbb", 1000, 2, "bb"},
    };
    for (const Case &c : cases) {
        Write(c.bytes);
        qint64 size = 0;
        EXPECT_EQ(File_ReadLog(path, c.lines, size, c.maxBytes), c.tail)
            << c.bytes.data() << " " << c.maxBytes;
        EXPECT_EQ(size, c.bytes.size());
    }
}

TEST_F(ReadLog, DecodesUtf8OrLatin1AndTurnsNulIntoLineBreaks)
{
    qint64 size = 0;
    Write("caf\xC3\xA9\n");
    EXPECT_EQ(File_ReadLog(path, 0, size), QString::fromUtf8("caf\xC3\xA9"));
    // A lone E9 byte is not valid UTF-8, so the text is read as Latin-1 instead.
    Write("caf\xE9\n");
    EXPECT_EQ(File_ReadLog(path, 0, size), QString::fromLatin1("caf\xE9"));
    // The length is given because the literal would otherwise end at its NUL.
    Write(QByteArray("a\0b", 3));
    EXPECT_EQ(File_ReadLog(path, 0, size), "a\r\nb");
}

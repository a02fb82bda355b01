/*
 * Checks two ini stores against real files in a temporary folder. TMemIniFile loads the file in
 * its constructor, works in memory and writes everything back in one aligned layout at UpdateFile;
 * TIniFile changes the file itself with each write and keeps the lines it does not touch. A
 * typical test puts bytes on disk, opens a store, reads or changes entries, and compares either
 * the values or the exact bytes of the file. Both stores ignore case in names and let the first of
 * several equal keys win, but they differ in layout, in quotes and in what counts as a section
 * line.
 */
#include "core/error.h"
#include "core/meminifile.h"
#include "core/privateprofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Tarn;

namespace {

// The UTF-8 byte order mark, which UpdateFile is expected to put at the start of the file; the
// profile form writes none.
const QByteArray Bom("\xEF\xBB\xBF");

std::string U8(const QString &text)
{
    return text.toStdString();
}

// GoogleTest builds a new fixture for each test, so each has its own empty folder, which
// QTemporaryDir removes with the fixture.
class IniFile : public ::testing::Test
{
protected:
    QString Path(const QString &name = QStringLiteral("test.ini")) const { return dir.filePath(name); }

    void Put(const QByteArray &bytes, const QString &name = QStringLiteral("test.ini")) const
    {
        QFile file(Path(name));
        // ASSERT_TRUE returns from the enclosing function, which is why Put returns void; the
        // calling test itself goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray Get(const QString &name = QStringLiteral("test.ini")) const
    {
        QFile file(Path(name));
        // The marker text tells a missing file from an empty one, which matters where a test
        // expects "".
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Loads `lines` (joined by LF), writes the store back and returns the file without its mark.
    QByteArray Rewrite(const QByteArray &text)
    {
        Put(text);
        TMemIniFile ini(Path());
        // Nothing was changed since loading, so this relies on UpdateFile writing an unmodified
        // store as well.
        ini.UpdateFile();
        const QByteArray written = Get();
        EXPECT_TRUE(written.startsWith(Bom));
        return written.mid(Bom.size());
    }

    QTemporaryDir dir;
};

TEST_F(IniFile, FirstOccurrenceOfASectionWins)
{
    // [A] equals [a] when case is ignored, so its whole block is dropped: x stays 1 and z is not
    // merged into the first section.
    Put("[a]\nx=1\n[b]\ny=2\n[A]\nx=3\nz=4\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString("a", "x", "")), "1");
    EXPECT_FALSE(ini.ValueExists("a", "z"));
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, QStringList({"a", "b"}));
    ini.UpdateFile();
    // The layout in full: an empty line after each header and one between sections, CRLF line
    // ends, and no empty line at the end.
    EXPECT_EQ(Get(), Bom + "[a]\r\n\r\nx = 1\r\n\r\n[b]\r\n\r\ny = 2\r\n");
}

TEST_F(IniFile, EmptyAndValuelessKeysAgainstTheDefault)
{
    Put("[s]\nx=\ny\n");
    TMemIniFile ini(Path());
    // ReadString gives the default for an empty value, while ReadEString returns the empty text.
    // For y, which has no "=", both give the default, although ValueExists reports the key.
    EXPECT_EQ(U8(ini.ReadString("s", "x", "d")), "d");
    EXPECT_EQ(U8(ini.ReadEString("s", "x", "d")), "");
    EXPECT_EQ(U8(ini.ReadString("s", "y", "d")), "d");
    EXPECT_EQ(U8(ini.ReadEString("s", "y", "d")), "d");
    EXPECT_EQ(U8(ini.ReadEString("s", "missing", "auto")), "auto");
    EXPECT_EQ(U8(ini.ReadEString("nosection", "x", "auto")), "auto");
    EXPECT_TRUE(ini.ValueExists("s", "x"));
    EXPECT_TRUE(ini.ValueExists("S", "Y"));
    QStringList keys;
    ini.ReadSection("s", keys);
    EXPECT_EQ(keys, QStringList({"x", "y"}));
    // The list still holds x and y from the call before, so this also shows that ReadSection
    // clears it when the section is missing.
    ini.ReadSection("nosection", keys);
    EXPECT_TRUE(keys.isEmpty());
}

TEST_F(IniFile, LineSyntax)
{
    struct TCase
    {
        const char *line;
        const char *key;
        const char *value; // nullptr: no key of that name
    };
    // A line is split at its first "=" and both halves lose the blanks and tabs around them.
    // Quotes, backslashes and a later ";" are plain value text; a leading ";" drops the line,
    // while "#" starts an ordinary key. "=v" gives a key with an empty name.
    const TCase cases[] = {
        {"  key  =  a=b  ", "key", "a=b"},
        {"k = v ;c", "k", "v ;c"},
        {"q=\"quoted\" \\n", "q", "\"quoted\" \\n"},
        {"\tname\t=\tvalue", "name", "value"},
        {"=v", "", "v"},
        {";c=1", ";c", nullptr},
        {"#c=1", "#c", "1"},
    };
    for (const TCase &c : cases) {
        Put(QByteArray("[s]\n") + c.line + "\n");
        TMemIniFile ini(Path());
        EXPECT_EQ(ini.ValueExists("s", c.key), c.value != nullptr) << c.line;
        if (c.value != nullptr) {
            EXPECT_EQ(U8(ini.ReadString("s", c.key, "<default>")), c.value) << c.line;
        }
    }
}

TEST_F(IniFile, RewriteDropsCommentsStrayLinesAndRepeatedSections)
{
    // "stray=1" and the first "[main] ;c" come before any section and are dropped. A line that
    // begins with "[" but does not end with "]" is no header, so the second "[main] ;c" stays in
    // [s] as a key without a value, as does "#c".
    EXPECT_EQ(Rewrite("stray=1\n[main] ;c\n;comment\n[s]\n#c\n[main] ;c\n  key  =  a=b  \n\n\n"),
              "[s]\r\n\r\n#c\r\n[main] ;c\r\nkey = a=b\r\n");
}

TEST_F(IniFile, AlignedLayoutExamples)
{
    struct TCase
    {
        const char *input;
        const char *output;
    };
    // In the first case mutex sets the width to 5, so id gets three blanks before " = ". Blanks
    // and empty lines at the end of the file are cut down to one line end, which is why [only] has
    // no empty lines after it although [empty] has two.
    const TCase cases[] = {
        // One width for the whole file, measured over keys with a value only.
        {"[main]\nid=5\nmutex=x\n", "[main]\r\n\r\nid    = 5\r\nmutex = x\r\n"},
        {"[a]\nid=5\nlongvaluelesskey\n[b]\nmutex=x\n",
         "[a]\r\n\r\nid    = 5\r\nlongvaluelesskey\r\n\r\n[b]\r\n\r\nmutex = x\r\n"},
        // An empty value keeps its blank, except on the last line of the file.
        {"[s]\ne=\nf=\n", "[s]\r\n\r\ne = \r\nf =\r\n"},
        // An empty section in the middle: its header and two empty lines.
        {"[a]\nk=1\n[empty]\n[b]\nk=2\n", "[a]\r\n\r\nk = 1\r\n\r\n[empty]\r\n\r\n\r\n[b]\r\n\r\nk = 2\r\n"},
        {"[only]\n", "[only]\r\n"},
        {"[]\nk=v\n", "[]\r\n\r\nk = v\r\n"},
        // Line ends of every kind, mixed.
        {"[s]\rk=1\r\nl=2\n", "[s]\r\n\r\nk = 1\r\nl = 2\r\n"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(Rewrite(c.input), QByteArray(c.output)) << c.input;
    }
}

TEST_F(IniFile, KeyWidthIsCappedAt25)
{
    const QByteArray longKey(30, 'k');
    // The 30-character key is neither cut nor allowed to widen the column: it overhangs, and "a"
    // is filled up with 24 blanks to reach 25.
    const QByteArray expected =
        "[s]\r\n\r\n" + longKey + " = 1\r\n" + QByteArray("a").leftJustified(25) + " = 2\r\n";
    EXPECT_EQ(Rewrite("[s]\n" + longKey + "=1\na=2\n"), expected);
}

// Counting UTF-8 bytes would give a width of 5 and three blanks of padding after "ä"; counting
// whole characters would give 2 and one blank. The expected two blanks fit code units only.
TEST_F(IniFile, WidthCountsUtf16CodeUnits)
{
    // "ä" is one unit, the emoji two: the width is 3.
    EXPECT_EQ(Rewrite("[s]\nä=1\n\xF0\x9F\x98\x80x=2\n"), "[s]\r\n\r\nä   = 1\r\n\xF0\x9F\x98\x80x = 2\r\n");
}

TEST_F(IniFile, WrittenFileReadsBackByteForByte)
{
    // Already in the written layout: min_menu_width sets the width to 14, and flag, having no
    // value, is not padded. Loading and writing it must therefore change nothing, not even the
    // blank after the empty mutex.
    const QByteArray aligned =
        Bom + "[main]\r\n\r\nmutex          = \r\ntasks_timeout  = 15\r\nmin_menu_width = 23\r\n"
              "\r\n[template]\r\n\r\nflag\r\nsource         = a = b\r\n";
    Put(aligned);
    TMemIniFile(Path()).UpdateFile();
    EXPECT_EQ(Get(), aligned);
}

TEST_F(IniFile, MarkIsOptionalOnLoadAndAlwaysWritten)
{
    for (const QByteArray &prefix : {QByteArray(), Bom}) {
        Put(prefix + "[s]\nk=ä\n");
        TMemIniFile ini(Path());
        EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "ä");
        ini.UpdateFile();
        EXPECT_EQ(Get(), Bom + "[s]\r\n\r\nk = ä\r\n");
    }
}

TEST_F(IniFile, MissingFileIsAnEmptyStoreAndWritesTheMarkAlone)
{
    // A missing file does not make the constructor throw, and Modified stays false, yet UpdateFile
    // still creates the file.
    TMemIniFile ini(Path("absent.ini"));
    EXPECT_EQ(U8(ini.ReadString("s", "k", "d")), "d");
    EXPECT_FALSE(ini.Modified());
    ini.UpdateFile();
    EXPECT_EQ(Get("absent.ini"), Bom);
}

TEST_F(IniFile, WhatIsNoFileIsEmptyOrRefused)
{
    Put("[s]\nk=v\n", QStringLiteral("plain"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Below a file there is nothing, as when the file is missing; a folder is no ini file.
    EXPECT_EQ(U8(TMemIniFile(Path(QStringLiteral("plain/below.ini"))).ReadString("s", "k", "d")), "d");
    EXPECT_THROW(TMemIniFile{Path(QStringLiteral("folder"))}, EError);
}

TEST_F(IniFile, ALargeFileIsReadWhole)
{
    // The text comes to more than 400,000 bytes; a read that stopped early would lose key19999,
    // the last line.
    QByteArray text("[s]\n");
    for (int i = 0; i < 20000; ++i) {
        text += "key" + QByteArray::number(i) + " = value " + QByteArray::number(i) + "\n";
    }
    Put(text);
    const TMemIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString("s", "key0", "")), "value 0");
    EXPECT_EQ(U8(ini.ReadString("s", "key19999", "")), "value 19999");
}

TEST_F(IniFile, InvalidUtf8IsNotLoaded)
{
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue one. The constructor must throw
    // rather than load replacement characters, which a later UpdateFile would write over the
    // file's own bytes.
    Put("[s]\nk=\xC3\x28\n");
    // The braces matter: with round brackets the statement would declare a function named Path and
    // construct nothing, so nothing could throw.
    EXPECT_THROW(TMemIniFile{Path()}, EError);
}

TEST_F(IniFile, KeysDifferingInCaseStayApartAndTheFirstIsUsed)
{
    Put("[s]\nEnabled=1\nenabled=0\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString("S", "ENABLED", "")), "1");
    // The write goes to "Enabled", the first match, although the second key is spelled exactly as
    // asked; that one keeps its 0.
    ini.WriteString("s", "enabled", "7");
    ini.UpdateFile();
    EXPECT_EQ(Get(), Bom + "[s]\r\n\r\nEnabled = 7\r\nenabled = 0\r\n");
}

TEST_F(IniFile, CaseIsIgnoredBeyondAscii)
{
    Put("[Größe]\nÄrger=1\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString("GRÖSSE", "ÄRGER", "d")), "d"); // ß is not SS: lengths stay
    EXPECT_EQ(U8(ini.ReadString("GRÖßE", "ärger", "d")), "1");
}

TEST_F(IniFile, WriteStringReplacesAppendsAndCreates)
{
    Put("[s]\nflag\nk=1\n");
    TMemIniFile ini(Path());
    ini.WriteString("S", "FLAG", "on"); // a value-less key gets a value, keeping its spelling
    ini.WriteString("s", "k", "2");
    ini.WriteString("s", "new", "3");
    ini.WriteString("t", "x", "");
    EXPECT_TRUE(ini.Modified());
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    // Once flag has a value it counts for the width, now 4, which also applies to x in the new
    // section. As the last line of the file, the empty x loses the blank after "=".
    EXPECT_EQ(Get(), Bom + "[s]\r\n\r\nflag = on\r\nk    = 2\r\nnew  = 3\r\n\r\n[t]\r\n\r\nx    =\r\n");
}

TEST_F(IniFile, TypedReadsAndWrites)
{
    // HEX repeats hex in another case, so lookups stop at the first. big is one above the largest
    // qint32, and over64 one above the largest qint64.
    Put("[n]\nhex=0x1F\nHEX=0X1f\nbare=0x\nmixed=12abc\nneg=-5\nzero=0\non=on\nbig=2147483648\n"
        "min=-2147483648\nmin64=-9223372036854775808\nover64=9223372036854775808\nplus=+7\nspace= 7 x\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("n", "hex", -1), 31);
    // The whole text must be a number in range, otherwise the default is returned: "0x" has no
    // digits, and "12abc" and "7 x" are not read up to the first wrong character.
    EXPECT_EQ(ini.ReadInteger("n", "bare", -1), -1);
    EXPECT_EQ(ini.ReadInteger("n", "mixed", -1), -1);
    EXPECT_EQ(ini.ReadInteger("n", "neg", 0), -5);
    EXPECT_EQ(ini.ReadInteger("n", "plus", 0), 7);
    EXPECT_EQ(ini.ReadInteger("n", "space", -1), -1);
    EXPECT_EQ(ini.ReadInteger("n", "big", -1), -1);
    EXPECT_EQ(ini.ReadInt64("n", "big", -1), 2147483648LL);
    EXPECT_EQ(ini.ReadInteger("n", "min", 0), std::numeric_limits<qint32>::min());
    EXPECT_EQ(ini.ReadInt64("n", "min64", 0), std::numeric_limits<qint64>::min());
    EXPECT_EQ(ini.ReadInt64("n", "over64", -1), -1);
    EXPECT_EQ(ini.ReadInteger("n", "missing", 9), 9);
    // Any number but 0 is true, so -5 is. "on" is no number and yields whichever default is
    // passed.
    EXPECT_TRUE(ini.ReadBool("n", "neg", false));
    EXPECT_FALSE(ini.ReadBool("n", "zero", true));
    EXPECT_TRUE(ini.ReadBool("n", "on", true));
    EXPECT_FALSE(ini.ReadBool("n", "on", false));

    ini.WriteInt64("w", "i", -42);
    ini.WriteBool("w", "t", true);
    ini.WriteBool("w", "f", false);
    EXPECT_EQ(U8(ini.ReadString("w", "i", "")), "-42");
    EXPECT_EQ(U8(ini.ReadString("w", "t", "")), "1");
    EXPECT_EQ(U8(ini.ReadString("w", "f", "")), "0");
}

TEST_F(IniFile, EntriesThatWouldReadBackDifferentlyAreRefused)
{
    struct TCase
    {
        const char *section;
        const char *key;
        const char *value;
    };
    // Each entry would come back as something else. "a=b" would be split at its first "=" into key
    // a; " [evil" with "x] " would form a line that, once trimmed, begins with "[" and ends with
    // "]", a section header. A CR or LF in any of the three parts would start a new line.
    const TCase cases[] = {
        {"s", "k", "1\n[evil]\nx=2"}, {"s", "k", "1\rx=2"}, {"s", "a=b", "1"},   {"s", " [evil", "x] "},
        {"s", "k\nx", "1"},           {"s\n[x]", "k", "1"}, {"s", "k\r\n", "1"},
    };
    Put("[s]\nk=0\n");
    for (const TCase &c : cases) {
        // A fresh store for each case, so that Modified and the old value show that this refused
        // write changed nothing.
        TMemIniFile ini(Path());
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EError) << c.key << " / " << c.value;
        EXPECT_FALSE(ini.Modified());
        EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "0");
        TIniFile profile(Path("modules.dat"));
        EXPECT_THROW(profile.WriteString(c.section, c.key, c.value), EError);
        // The refusal must come before the file is touched: the profile form would otherwise have
        // created it.
        EXPECT_FALSE(QFile::exists(Path("modules.dat")));
    }
    // The profile form reads every line that begins with "[" as a section.
    TIniFile profile(Path("modules.dat"));
    EXPECT_THROW(profile.WriteString("s", "[evil]", "1"), EError);
}

TEST_F(IniFile, KeysWithBracketsAreWrittenAsTheyAreRead)
{
    const char *keys[] = {"a[1]", "[evil]", "[open", "close]"};
    {
        TMemIniFile ini(Path());
        for (const char *key : keys) {
            // The full stop keeps the line from ending with "]". Without it, "[evil] = of [evil]"
            // would look like a section header and be refused.
            ini.WriteString("s", key, QStringLiteral("of ") + key + u'.');
        }
        ini.UpdateFile();
    }
    TMemIniFile again(Path());
    QStringList read;
    again.ReadSection("s", read);
    EXPECT_EQ(read, QStringList({"a[1]", "[evil]", "[open", "close]"}));
    for (const char *key : keys) {
        EXPECT_EQ(again.ReadString("s", key, ""), QStringLiteral("of ") + key + u'.') << key;
    }
    // "a[1]" does not begin with "[", so the profile form accepts it too. The second object reads
    // it back from disk.
    TIniFile profile(Path("modules.dat"));
    profile.WriteString("s", "a[1]", "x");
    EXPECT_EQ(TIniFile(Path("modules.dat")).ReadString("s", "a[1]", ""), "x");
}

TEST_F(IniFile, DeletingOneCopyOfARepeatedKeyShowsTheNext)
{
    Put("[s]\nk=1\nother=x\nK=2\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "1");
    ini.DeleteKey("s", "k");
    EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "2");
    // This changes the remaining "K" instead of appending a new key; otherwise the deletion that
    // follows would leave one copy behind and ValueExists would still be true.
    ini.WriteString("s", "k", "3");
    ini.DeleteKey("s", "k");
    EXPECT_FALSE(ini.ValueExists("s", "k"));
    EXPECT_EQ(U8(ini.ReadString("s", "other", "")), "x");
}

// Small sections are walked and large ones indexed: the lookups must agree on either side.
TEST_F(IniFile, LookupsAgreeInSmallAndLargeSections)
{
    // With the three keys added below, the section holds 3, 6 or 23 entries.
    for (const int fillers : {0, 3, 20}) {
        SCOPED_TRACE(fillers);
        QByteArray text = "[s]\n";
        for (int i = 0; i < fillers; ++i) {
            text += "filler" + QByteArray::number(i) + "=f\n";
        }
        Put(text + "\xC3\x84rger=1\nk=first\nK=second\n");
        TMemIniFile ini(Path());
        EXPECT_EQ(U8(ini.ReadString("s", "\u00E4RGER", "d")), "1");
        EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "first");
        EXPECT_EQ(U8(ini.ReadString("s", "missing", "d")), "d");
        // Deletes "k=first", the first match whatever its case, and not the entry spelled "K". A
        // lookup must then find the one behind it, and a key added afterwards must be found as
        // well.
        ini.DeleteKey("s", "K");
        EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "second");
        ini.WriteString("s", "added", "a");
        EXPECT_EQ(U8(ini.ReadString("s", "ADDED", "")), "a");
    }
}

TEST_F(IniFile, DeleteKeyAndEraseSectionChangeOnlyWhatExists)
{
    Put("[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n");
    TMemIniFile ini(Path());
    ini.DeleteKey("a", "missing");
    ini.DeleteKey("missing", "k");
    ini.EraseSection("missing");
    // Deleting what is not there must not mark the store as changed.
    EXPECT_FALSE(ini.Modified());
    ini.EraseSection("B");
    EXPECT_TRUE(ini.Modified());
    EXPECT_FALSE(ini.ValueExists("b", "k"));
    EXPECT_EQ(U8(ini.ReadString("c", "k", "")), "3"); // positions behind the erased section moved
    // [b] was erased, so the write creates it anew at the end, which gives the order a, c, b.
    ini.WriteString("b", "k", "new");
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, QStringList({"a", "c", "b"}));
}

TEST_F(IniFile, UpdateFileReplacesTheFileInsteadOfRewritingIt)
{
    Put("[s]\nk=old\n");
    // A second name for the old file: a rewrite in place would change what it shows.
    ASSERT_EQ(::link(QFile::encodeName(Path()).constData(), QFile::encodeName(Path("old.ini")).constData()),
              0);
    TMemIniFile ini(Path());
    ini.WriteString("s", "k", "new");
    ini.UpdateFile();
    // Both names led to the same file. After the replacement test.ini names a new file, and
    // old.ini still shows the old bytes.
    EXPECT_EQ(Get("old.ini"), "[s]\nk=old\n");
    EXPECT_EQ(Get(), Bom + "[s]\r\n\r\nk = new\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left behind
}

TEST_F(IniFile, FailedUpdateKeepsTheStoreModified)
{
    // The missing folder is no error at load time; it shows up when UpdateFile tries to create the
    // file.
    TMemIniFile ini(Path("no/such/folder/test.ini"));
    ini.WriteString("s", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "UpdateFile wrote into a missing folder";
    } catch (const EError &error) {
        EXPECT_TRUE(
            error.Message().startsWith("Cannot create file \"" + Path("no/such/folder/test.ini") + "\""))
            << U8(error.Message());
    }
    // The flag may be cleared only after a successful write, so that a caller can still tell that
    // the change is not on disk.
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(U8(ini.ReadString("s", "k", "")), "v");
}

TEST_F(IniFile, ReadOnlyFileIsNotReplaced)
{
    // Permission bits do not hold root back, so the refusal expected below would not come.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    Put("[s]\nk=old\n");
    QFile::setPermissions(Path(), QFile::ReadOwner);
    TMemIniFile ini(Path());
    ini.WriteString("s", "k", "new");
    // Replacing a file by renaming needs write access to the folder, not to the file, so a
    // read-only file is protected only if UpdateFile checks for it.
    EXPECT_THROW(ini.UpdateFile(), EError);
    EXPECT_EQ(Get(), "[s]\nk=old\n");
}

// The private-profile class of system/modules.dat.

TEST_F(IniFile, ProfileFileIsCreatedWrittenAndErasedInPlaceOfItsLines)
{
    TIniFile ini(Path("modules.dat"));
    EXPECT_EQ(U8(ini.ReadString("main", "php", "none")), "none");
    ini.WriteString("main", "cvn_section_created", "15.12.2026 10:00:00");
    ini.EraseSection("main");
    // Erasing the last section leaves an empty file in place; a deleted one would give
    // "<missing>".
    EXPECT_EQ(Get("modules.dat"), "");
    ini.WriteString("main", "php", "127.0.1.11");
    EXPECT_EQ(Get("modules.dat"), "[main]\r\nphp=127.0.1.11\r\n");
    ini.WriteString("main", "nginx", "127.0.1.12");
    // Matched without regard to case: the line keeps its place and the spelling "php", and only
    // its value changes.
    ini.WriteString("MAIN", "PHP", "127.0.1.20");
    EXPECT_EQ(Get("modules.dat"), "[main]\r\nphp=127.0.1.20\r\nnginx=127.0.1.12\r\n");
    QStringList keys;
    ini.ReadSection("main", keys);
    EXPECT_EQ(keys, QStringList({"php", "nginx"}));
    ini.DeleteKey("main", "php");
    EXPECT_EQ(Get("modules.dat"), "[main]\r\nnginx=127.0.1.12\r\n");
}

TEST_F(IniFile, ProfileReadsTrimMatchCaseAndKeepOtherLines)
{
    Put("; kept\n[other]\na=1\n\n[Main]\n  Php  =  \"127.0.1.11\"  \n;x=9\nlong=" + QByteArray(3000, 'v') +
            "\n",
        "modules.dat");
    TIniFile ini(Path("modules.dat"));
    // Blanks around the key and the value go, and then the surrounding quotes, which TMemIniFile
    // would keep.
    EXPECT_EQ(U8(ini.ReadString("main", "php", "")), "127.0.1.11");
    // Values are cut at 2047 characters; the file holds 3000.
    EXPECT_EQ(ini.ReadString("main", "long", "").size(), 2047);
    EXPECT_EQ(U8(ini.ReadString("main", ";x", "none")), "none");
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, QStringList({"other", "Main"}));
    ini.WriteString("other", "b", "2");
    // The new key goes right after the last key of [other], ahead of the empty line. The comment
    // line and "[Main]" stay, but LF becomes CRLF.
    EXPECT_TRUE(Get("modules.dat").startsWith("; kept\r\n[other]\r\na=1\r\nb=2\r\n\r\n[Main]\r\n"));
}

TEST_F(IniFile, ProfileSectionValuesAreThePerKeyReads)
{
    Put("[main]\nphp = 127.0.1.11\n; c=1\nNginx='127.0.1.12'\nPHP=127.0.1.99\nlong=" + QByteArray(3000, 'v') +
            "\nbare\n[other]\nx=1\n",
        "modules.dat");
    TIniFile ini(Path("modules.dat"));
    QStringList keys;
    ini.ReadSection("MAIN", keys);
    QStringList perKey;
    for (const QString &key : keys) {
        perKey << ini.ReadString("MAIN", key, "default");
    }
    EXPECT_EQ(ini.ReadSectionValues("MAIN"), perKey);
    EXPECT_EQ(perKey.first(), "127.0.1.11");
    EXPECT_EQ(perKey[2], "127.0.1.11");
    EXPECT_TRUE(ini.ReadSectionValues("none").isEmpty());
}

TEST_F(IniFile, ProfileWriteFailureNamesTheFile)
{
    TIniFile ini(Path("missing/modules.dat"));
    try {
        // No UpdateFile is involved: the profile form writes at once, so the error comes out of
        // WriteString itself.
        ini.WriteString("main", "php", "127.0.1.11");
        FAIL() << "wrote into a missing folder";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + Path("missing/modules.dat"));
    }
    // The refused value is not kept in memory: the read still gives the default.
    EXPECT_EQ(U8(ini.ReadString("main", "php", "d")), "d");
}

} // namespace

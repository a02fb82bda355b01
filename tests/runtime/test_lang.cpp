/*
 * Checks ReadLangFile against real language files in a temporary folder and against the message
 * table they fill. Each test writes its ini files, reads a folder and looks at two results: the
 * returned text, empty when nothing went wrong, and the entries now in the table. The table lives
 * on between reads within one test, so a later file meets the keys of the earlier ones, which
 * several tests rely on.
 */
#include "appscope.h"
#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "runtime/lang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using Tarn::App;
using Tarn::ReadLangFile;
using Tarn::TAssoc;

namespace {

// App with the program settings naming the current language and an empty message table; language
// folders are made under a temporary folder.
class LangFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scope builds the tree, so it has to exist before App is touched here and in the
        // tests.
        app.emplace();
        (*App)["settings"]["general"].Add("lang", "Deutsch");
        App->Add("lang");
    }

    void TearDown() override { app.reset(); }

    std::optional<Tarn::Testing::TAppScope> app;

    QString Folder(const QString &name) const
    {
        QDir(dir.path()).mkpath(name);
        return dir.filePath(name);
    }

    void Put(const QString &folder, const QString &file, const QByteArray &text) const
    {
        QFile out(folder + "/" + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }

    std::string Text(const char *key) const
    {
        TAssoc &lang = (*App)["lang"];
        // IsSet goes first so that an absent key gives a marker, which keeps it apart from a key
        // whose text is empty.
        return lang.IsSet(key) ? lang[key].Val().ToString().toStdString() : "<missing>";
    }

    QTemporaryDir dir;
};

TEST_F(LangFile, CurrentLanguageElseEnglishElseNothing)
{
    const QString folder = Folder("system/lang");
    EXPECT_EQ(ReadLangFile(folder), "");
    EXPECT_EQ((*App)["lang"].Count(), 0);

    // With no Deutsch file in the folder yet, the English one is taken.
    Put(folder, "English.ini", "[main]\nyes=Yes\n");
    EXPECT_EQ(ReadLangFile(folder + "/"), "");
    EXPECT_EQ(Text("yes"), "Yes");

    Put(folder, "deutsch.INI", "[main]\nno=Nein\n"); // file names are found ignoring case
    EXPECT_EQ(ReadLangFile(folder), "");
    EXPECT_EQ(Text("no"), "Nein");
}

TEST_F(LangFile, OnlyMainIsReadAndValuesAsTheStoreGivesThem)
{
    const QString folder = Folder("lang");
    Put(folder, "Deutsch.ini",
        "[other]\nskip=1\n[main]\n=blank name first\nempty=\nKey=first\nkey=second\nflag\n"
        "already_exists=gibt es schon\n");
    EXPECT_EQ(ReadLangFile(folder), "");
    EXPECT_EQ(Text("skip"), "<missing>");
    EXPECT_EQ(Text(""), "<missing>"); // blank names at the ends of the key list are dropped
    EXPECT_EQ(Text("empty"), "");
    EXPECT_EQ(Text("Key"), "first");
    EXPECT_EQ(Text("key"), "first"); // a second key differing in case gets the first line's text
    EXPECT_EQ(Text("flag"), "");
}

TEST_F(LangFile, RepeatedKeyStopsThatFile)
{
    const QString program = Folder("system/lang");
    const QString module = Folder("modules/php/corvane_data/lang");
    Put(program, "Deutsch.ini", "[main]\nalready_exists=already exists\nstart=Start\n");
    // php_one is added, start collides with the program's entry and ends the reading, so php_two
    // is never reached. What was added before the collision stays, and the older text of start
    // wins.
    Put(module, "Deutsch.ini", "[main]\nphp_one=1\nstart=again\nphp_two=2\n");
    EXPECT_EQ(ReadLangFile(program), "");
    EXPECT_EQ(ReadLangFile(module), module + "/Deutsch.ini: start - already exists");
    EXPECT_EQ(Text("php_one"), "1");
    EXPECT_EQ(Text("start"), "Start");
    EXPECT_EQ(Text("php_two"), "<missing>");

    // Here the repeat lies within one file: the first own is kept and later is not read.
    Put(module, "Deutsch.ini", "[main]\nown=1\nown=2\nlater=3\n");
    (*App)["lang"].Remove("php_one");
    EXPECT_EQ(ReadLangFile(module), module + "/Deutsch.ini: own - already exists");
    EXPECT_EQ(Text("own"), "1");
}

TEST_F(LangFile, FailuresWhileReadingGiveTheFileAndTheReason)
{
    const QString folder = Folder("lang");
    // A repeat before `already_exists` is known: the table lookup itself fails.
    Put(folder, "Deutsch.ini", "[main]\ntwice=1\ntwice=2\n");
    const QString repeated = ReadLangFile(folder);
    EXPECT_TRUE(repeated.startsWith("Error reading language file \"" + folder + "/Deutsch.ini\": "));
    EXPECT_TRUE(repeated.contains("already_exists")) << repeated.toStdString();
    EXPECT_EQ(Text("twice"), "1");

    // C3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so the file is not valid
    // UTF-8.
    Put(folder, "Deutsch.ini", "[main]\nk=\xC3\x28\n");
    EXPECT_TRUE(
        ReadLangFile(folder).startsWith("Error reading language file \"" + folder + "/Deutsch.ini\": "));
}

TEST_F(LangFile, SettingsMustBeLoadedFirst)
{
    // Without the settings there is no language name to look up, and this failure is thrown
    // instead of being returned as text.
    App->Remove("settings");
    EXPECT_THROW(ReadLangFile(Folder("lang")), Tarn::EError);
}

} // namespace

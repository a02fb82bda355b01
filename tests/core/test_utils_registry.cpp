/*
 * Checks reading, comparing and writing registry values, mostly against a FakeRegistry held in
 * memory. The Registry fixture puts the fake in place of the platform registry before each of its
 * tests and takes it out afterwards; Put fills it directly, so that reading can be tested without
 * writing. The last test uses no fixture and goes through the platform's own registry, where the
 * Run key is backed by desktop files in the autostart folder. It points XDG_CONFIG_HOME to a
 * temporary folder meanwhile, so the user's real autostart entries are not touched.
 */
#include "core/error.h"
#include "core/utils.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Tarn::Utils;
using Tarn::Platform::TRegistryHive;
using Tarn::Platform::TRegistryValue;
using Tarn::Platform::TRegistryWrite;

namespace {

// Values by hive, key and name; keys starting with "locked" cannot be opened, "refusing" ones refuse
// every write.
class FakeRegistry final : public Tarn::Platform::TRegistry
{
public:
    // An absent value is nullopt, which stays distinct from a stored empty text or a stored 0.
    std::optional<TRegistryValue> Read(TRegistryHive hive, const QString &key,
                                       const QString &name) const override
    {
        const auto found = values.find(Id(hive, key, name));
        return found == values.end() ? std::nullopt : std::optional<TRegistryValue>(*found);
    }
    TRegistryWrite Write(TRegistryHive hive, const QString &key, const QString &name,
                         const TRegistryValue &value) override
    {
        // The two failures differ in the first field: a default result stands for a key that did
        // not open, while true with a message stands for one that opened and then refused.
        if (key.startsWith("locked")) {
            return {};
        }
        if (key.startsWith("refusing")) {
            return {true, "access denied"};
        }
        values.insert(Id(hive, key, name), value);
        return {true, {}};
    }
    // Removing a value that is not there reports success, since QMap::remove then has nothing to
    // do.
    TRegistryWrite Delete(TRegistryHive hive, const QString &key, const QString &name) override
    {
        if (key.startsWith("refusing")) {
            return {true, "access denied"};
        }
        values.remove(Id(hive, key, name));
        return {true, {}};
    }
    // Joins the three parts into one map key, such as the hive's number, then "|key|five". Static,
    // so that Put can build the same key as Read and Write.
    static QString Id(TRegistryHive hive, const QString &key, const QString &name)
    {
        return QString::number(static_cast<int>(hive)) + '|' + key + '|' + name;
    }

    QMap<QString, TRegistryValue> values;
};

TRegistryValue Number(quint32 n)
{
    return {TRegistryValue::TKind::Number, {}, n};
}

// The number stays 0 and, in Number above, the text stays empty; the write test compares all three
// fields and depends on that.
TRegistryValue Text(const QString &t)
{
    return {TRegistryValue::TKind::Text, t, 0};
}

class Registry : public ::testing::Test
{
protected:
    void SetUp() override { Tarn::Platform::ReplaceRegistry(&fake); }
    // Withdraws the pointer while fake is still alive, so that no later test reaches a destroyed
    // object.
    void TearDown() override { Tarn::Platform::ReplaceRegistry(nullptr); }
    // Stores under the fixed key "key" without going through Write, so no refusal applies.
    void Put(TRegistryHive hive, const QString &name, const TRegistryValue &value)
    {
        fake.values.insert(FakeRegistry::Id(hive, "key", name), value);
    }
    FakeRegistry fake;
};

} // namespace

// The third argument picks the hive, true for the current user, and the fourth asks for a number
// instead of a text. A value of the other type is not converted: it reads as empty, just like a
// missing one.
TEST_F(Registry, ReadsTheValueOfTheAskedType)
{
    Put(TRegistryHive::LocalMachine, "number", Number(5));
    Put(TRegistryHive::CurrentUser, "text", Text("%PATH%"));
    EXPECT_EQ(OS_GetRegVar("key", "number", false, true), "5");
    EXPECT_EQ(OS_GetRegVar("key", "number", false, false), "") << "a number value is not read as text";
    EXPECT_EQ(OS_GetRegVar("key", "text", true, false), "%PATH%") << "returned unexpanded";
    EXPECT_EQ(OS_GetRegVar("key", "text", true, true), "");
    EXPECT_EQ(OS_GetRegVar("key", "text", false, false), "") << "the other hive";
    EXPECT_EQ(OS_GetRegVar("key", "missing", true, false), "");
}

TEST_F(Registry, ComparesAsTextThenAsGreaterInteger)
{
    Put(TRegistryHive::LocalMachine, "five", Number(5));
    Put(TRegistryHive::CurrentUser, "wait", Text("60000"));
    Put(TRegistryHive::CurrentUser, "short", Text("20000"));
    Put(TRegistryHive::CurrentUser, "word", Text("abc"));
    Put(TRegistryHive::CurrentUser, "zeros", Text("00"));
    // Equal text passes at once. Otherwise useBigger lets a stored integer pass if it is greater
    // than the given one: 60000 beats 30000, 20000 does not. "abc" behaves as 0, so it fails
    // against 30000 but passes against -1. Without useBigger only the text counts, and "00" is not
    // "0". A number read as text is empty and so does not equal "5".
    const struct
    {
        bool user;
        const char *name;
        const char *val;
        bool useDw;
        bool useBigger;
        bool passes;
    } cases[] = {
        {false, "five", "4", true, true, true},       {false, "five", "4", true, false, false},
        {false, "five", "5", true, false, true},      {false, "five", "5", false, false, false},
        {false, "missing", "0", true, true, false},   {true, "wait", "30000", false, true, true},
        {true, "short", "30000", false, true, false}, {true, "word", "30000", false, true, false},
        {true, "word", "-1", false, true, true},      {true, "zeros", "0", false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OS_CheckRegVar("key", c.name, c.val, c.user, c.useDw, c.useBigger), c.passes)
            << c.name << " " << c.val;
    }
}

TEST_F(Registry, WritesEachSettingTypeAndDeletesOnEmptyData)
{
    // Integers are kept as unsigned 32-bit numbers, so -1 becomes 0xFFFFFFFF, while text that is
    // no number or does not fit, such as 99999999999, becomes 0. Booleans accept "true" in upper
    // or lower case and a nonzero number such as 7 as 1; "yes" is neither and becomes 0.
    const struct
    {
        const char *data;
        TSettingType type;
        TRegistryValue stored;
    } cases[] = {
        {"\"/opt/c/corvane\" delay", stString, Text("\"/opt/c/corvane\" delay")},
        {"42", stInteger, Number(42)},
        {"-1", stInteger, Number(0xFFFFFFFF)},
        {"many", stInteger, Number(0)},
        {"99999999999", stInteger, Number(0)},
        {"TRUE", stBoolean, Number(1)},
        {"false", stBoolean, Number(0)},
        {"7", stBoolean, Number(1)},
        {"yes", stBoolean, Number(0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OS_WriteRegValue("key", true, "v", c.data, c.type), "");
        const auto stored = fake.Read(TRegistryHive::CurrentUser, "key", "v");
        // ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(stored) << c.data;
        EXPECT_EQ(stored->Kind, c.stored.Kind) << c.data;
        EXPECT_EQ(stored->Text, c.stored.Text) << c.data;
        EXPECT_EQ(stored->Number, c.stored.Number) << c.data;
    }
    // The last round left a value under "v", so this shows a real deletion, not just a call that
    // finds nothing.
    EXPECT_EQ(OS_WriteRegValue("key", true, "v", "", stString), "");
    EXPECT_FALSE(fake.Read(TRegistryHive::CurrentUser, "key", "v"));
}

TEST_F(Registry, AKeyThatCannotBeOpenedIsLeftAloneButARefusedWriteRaises)
{
    // A key that does not open gives no error text and no exception; the empty map is the only
    // sign that nothing was written.
    EXPECT_EQ(OS_WriteRegValue("locked", true, "v", "1", stInteger), "");
    EXPECT_TRUE(fake.values.isEmpty());
    EXPECT_THROW(OS_WriteRegValue("refusing", true, "v", "1", stInteger), Tarn::EError);
    // Empty data takes the deleting path, and a refusal there has to raise as well.
    EXPECT_THROW(OS_WriteRegValue("refusing", true, "v", "", stString), Tarn::EError);
}

TEST(RegistryOnLinux, TheRunKeyIsTheDesktopsAutostart)
{
    QTemporaryDir config;
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore at the end needs that difference.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString run = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Quotes, a blank inside the path and a trailing word: the text has to survive the way into
    // the desktop file and back unchanged.
    const QString value = "\"/opt/my stack/bin/corvane\" delay";

    EXPECT_EQ(OS_GetRegVar(run, "Corvane", true, false), "");
    EXPECT_EQ(OS_WriteRegValue(run, true, "Corvane", value, stString), "");
    EXPECT_TRUE(QFile::exists(config.path() + "/autostart/Corvane.desktop"));
    EXPECT_EQ(OS_GetRegVar(run, "Corvane", true, false), value);
    EXPECT_TRUE(OS_CheckRegVar(run, "Corvane", value, true, false, false));
    EXPECT_EQ(OS_GetRegVar(run, "Corvane", false, false), "") << "only the current user's Run key";
    // A key with no counterpart here reads as empty, the same as a missing value.
    EXPECT_EQ(OS_GetRegVar("SYSTEM\\CurrentControlSet\\Control\\FileSystem", "LongPathsEnabled", false, true),
              "");
    // The value's name becomes a file name, so one that climbs out of the autostart folder has to
    // raise.
    EXPECT_THROW(OS_WriteRegValue(run, true, "../escape", value, stString), Tarn::EError);

    EXPECT_EQ(OS_WriteRegValue(run, true, "Corvane", "", stString), "");
    EXPECT_FALSE(QFile::exists(config.path() + "/autostart/Corvane.desktop"));
    EXPECT_EQ(OS_WriteRegValue(run, true, "Corvane", "", stString), "")
        << "deleting a missing value succeeds";

    // The checks above are EXPECT, which carry on after a failure, so a failed check does not keep
    // the variable from being restored.
    if (saved.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

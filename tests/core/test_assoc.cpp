#include "core/assocarrays.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using Tarn::EError;
using Tarn::TAssoc;
using Tarn::Variant;
using Tarn::AssocArrays::TAssocKeys;

namespace {

QStringList Texts(const TAssocKeys &keys)
{
    QStringList texts;
    for (const Variant &key : keys) {
        texts.append(key.ToString());
    }
    return texts;
}

QString MessageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EError &e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

TEST(VariantValue, TextFormsAndConversions)
{
    EXPECT_EQ(Variant().ToString(), "");
    EXPECT_EQ(Variant::Null().ToString(), "");
    EXPECT_EQ(Variant("web").ToString(), "web");
    EXPECT_EQ(Variant(-5).ToString(), "-5");
    EXPECT_EQ(Variant(true).ToString(), "True");
    EXPECT_EQ(Variant(false).ToString(), "False");
    EXPECT_EQ(Variant(~quint64(0)).ToString(), "18446744073709551615");
    EXPECT_EQ(Variant(3000000000u).ToString(), "3000000000");
    EXPECT_EQ(Variant(qint64(-1)).Type(), Tarn::varInt64);
    EXPECT_EQ(Variant(std::int64_t(-1)).Type(), Tarn::varInt64);
    EXPECT_EQ(Variant(std::uint64_t(1)).Type(), Tarn::varUInt64);
    EXPECT_EQ(Variant(qint32(1)).Type(), Tarn::varInteger);
    EXPECT_EQ(Variant(QStringLiteral("x")).Type(), Tarn::varUString);
    EXPECT_EQ(Variant("-42").ToInt64(), -42);
    EXPECT_EQ(Variant(~quint64(0)).ToInt64(), -1);
    EXPECT_EQ(Variant(qint64(-1)).ToUInt64(), ~quint64(0));
    EXPECT_EQ(Variant("18446744073709551615").ToUInt64(), ~quint64(0));
    EXPECT_THROW(Variant("web").ToInt64(), EError);
    EXPECT_THROW(Variant::Null().ToInt64(), EError);
    EXPECT_THROW(Variant(qint64(1) << 40).ToInt(), EError);
    EXPECT_TRUE(Variant("true").ToBool());
    EXPECT_FALSE(Variant(0).ToBool());
    EXPECT_THROW(Variant("maybe").ToBool(), EError);
}

TEST(TAssocStrictness, MissingAndExistingKeys)
{
    TAssoc strict(true);
    EXPECT_EQ(MessageOf([&] { strict["lang"]; }), "The key \"lang\" does not exist!");
    EXPECT_FALSE(strict.IsSet("lang"));
    EXPECT_EQ(strict.Count(), 0);

    strict.Add("web", "old").Add("child");
    EXPECT_EQ(MessageOf([&] { strict.Add("web", "new"); }), "The key \"web\" already exists!");
    EXPECT_EQ(strict["web"].Val(), Variant("old"));
    EXPECT_EQ(strict["web"].Count(), 1);

    strict.Add(7);
    EXPECT_EQ(MessageOf([&] { strict.Add(7); }), "The key \"7\" already exists!");
    EXPECT_EQ(MessageOf([&] { strict[qint64(8)]; }), "The key \"8\" does not exist!");
    EXPECT_TRUE(strict["web"].Strict());
    EXPECT_TRUE(strict["web"]["child"].Strict());

    TAssoc loose(false);
    EXPECT_FALSE(loose.IsSet("lang"));
    loose["lang"];
    EXPECT_TRUE(loose.IsSet("lang"));
    EXPECT_FALSE(loose["lang"].Strict());
    EXPECT_FALSE(loose.Add("x").Strict());
}

TEST(TAssocKeysIdentity, TextFormDecides)
{
    TAssoc node(true);
    TAssoc &five = node.Add(5);
    EXPECT_EQ(&node["5"], &five);
    node.Add("05");
    node.Add("Name");
    node.Add("name");
    EXPECT_EQ(node.Count(), 4);
    EXPECT_EQ(node.Keys().first(), Variant(5)); // keys keep their kind
    EXPECT_TRUE(node.IsSet(qint64(5)));
    EXPECT_TRUE(node.IsSet(5u));
}

TEST(TAssocAdd, NonStrictReturnsTheExistingChild)
{
    TAssoc node(false);
    node.Add("m", 1).Add("inner");
    TAssoc &again = node.Add("m", "two");
    EXPECT_EQ(&again, &node["m"]);
    EXPECT_EQ(again.Val(), Variant("two"));
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(&node.Add("m"), &again);
    EXPECT_EQ(again.Val(), Variant("two"));
}

// A tree built apart joins as it is; a present key is refused whatever the strictness, or the adopted
// subtree or the existing one would be lost.
TEST(TAssocAdopt, TakesTheSubtreeAndRefusesAPresentKey)
{
    for (const bool strict : {true, false}) {
        TAssoc node(strict);
        auto built = std::make_unique<TAssoc>(strict);
        built->Add("inner", 7);
        const TAssoc *address = built.get();
        EXPECT_EQ(&node.Adopt("a", std::move(built)), address);
        EXPECT_EQ(node["a"]["inner"].Val(), Variant(7));
        EXPECT_THROW(node.Adopt("a", std::make_unique<TAssoc>(strict)), EError);
        EXPECT_EQ(node["a"]["inner"].Val(), Variant(7));
        EXPECT_EQ(node.Keys().size(), 1);
    }
}

TEST(TAssocRemoveClear, FreeSubtreesAndKeepTheValue)
{
    TAssoc node(true);
    node.SetVal("root");
    node.Add("a").Add("b").Add("c");
    node.Add("d");
    node.Remove("a");
    node.Remove("missing");
    EXPECT_FALSE(node.IsSet("a"));
    EXPECT_EQ(Texts(node.Keys()), QStringList({"d"}));
    node.Add("a"); // the key is free again
    node.Clear();
    EXPECT_EQ(node.Count(), 0);
    EXPECT_EQ(node.Val(), Variant("root"));
    EXPECT_TRUE(node.Strict());
    EXPECT_THROW(node["d"], EError);
    EXPECT_TRUE(node.All().empty());
}

TEST(TAssocOrders, NaturalIntegerAndMapOrder)
{
    TAssoc node(true);
    EXPECT_TRUE(node.AscKeys().isEmpty());
    EXPECT_TRUE(node.IntAscKeys().isEmpty());
    for (const char *key : {"a10", "a2", "a1"}) {
        node.Add(key);
    }
    EXPECT_EQ(Texts(node.Keys()), QStringList({"a10", "a2", "a1"}));
    EXPECT_EQ(Texts(node.AscKeys()), QStringList({"a1", "a2", "a10"}));
    EXPECT_EQ(Texts(node.DescKeys()), QStringList({"a10", "a2", "a1"}));

    TAssoc ids(true);
    ids.Add(10);
    ids.Add(qint64(9));
    ids.Add("100");
    ids.Add("-3");
    EXPECT_EQ(Texts(ids.IntAscKeys()), QStringList({"-3", "9", "10", "100"}));
    EXPECT_EQ(Texts(ids.IntDescKeys()), QStringList({"100", "10", "9", "-3"}));
    EXPECT_EQ(ids.IntAscKeys().at(1), Variant(qint64(9)));
    ids.Add("x");
    EXPECT_THROW(ids.IntAscKeys(), EError);

    TAssoc mods(false); // alike keys keep the order they were added in
    for (const char *key : {"b", "apache", "a-", "Apache", "a_"}) {
        mods.Add(key);
    }
    EXPECT_EQ(Texts(mods.AscKeys()), QStringList({"a-", "a_", "apache", "Apache", "b"}));
    EXPECT_EQ(Texts(mods.DescKeys()), QStringList({"b", "apache", "Apache", "a-", "a_"}));
}

TEST(TAssocAll, WalksPairsInMapOrder)
{
    TAssoc node(true);
    node.Add("x", 1);
    node.Add(2, "two");
    QStringList seen;
    for (const auto &[key, child] : node.All()) {
        seen.append(key.ToString() + "=" + child->Val().ToString());
    }
    EXPECT_EQ(seen, QStringList({"x=1", "2=two"}));
}

} // namespace

namespace {

TEST(TAssocLargeNode, FindsRemovesAndKeepsOrderPastTheSmallMap)
{
    TAssoc node(true);
    for (int i = 0; i < 40; ++i) {
        node.Add(i, i * 10);
    }
    for (int i = 1; i < 40; i += 2) {
        node.Remove(QString::number(i));
    }
    EXPECT_EQ(node.Count(), 20);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(node.IsSet(QString::number(i)), i % 2 == 0) << i;
    }
    EXPECT_EQ(node["38"].Val(), Variant(380));
    node.Add(1);
    EXPECT_EQ(node.Keys().last(), Variant(1));
    EXPECT_EQ(node.Keys().first(), Variant(0));
    EXPECT_THROW(node.Add("1"), EError);
}

} // namespace

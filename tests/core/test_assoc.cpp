/*
 * Checks TAssoc, a tree whose nodes hold a Variant value and keyed children in the order they were
 * added, and the Variant type itself. Strictness runs through the tests: a strict node throws for
 * a missing or repeated key where a loose one creates or reuses the child. The other rules are
 * that keys are told apart by their text, that a child keeps its address while siblings come and
 * go, and that order survives removals. The larger tests repeat this with many children and a
 * mixed sequence of changes.
 */
#include "core/assocarrays.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using Tarn::EError;
using Tarn::TAssoc;
using Tarn::Variant;
using Tarn::AssocArrays::TAssocKeys;

namespace {

// Turns keys into text, which hides their kind: the number 5 and the text "5" look alike here.
// Tests that care about the kind compare Variants instead.
QStringList Texts(const TAssocKeys &keys)
{
    QStringList texts;
    for (const Variant &key : keys) {
        texts.append(key.ToString());
    }
    return texts;
}

// Only EError is caught; another exception goes on and fails the test. A call that does not throw
// gives "no error", so a missing exception shows up as a wrong message.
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
    // The kind follows the C++ type that is passed in, not the size of the number.
    EXPECT_EQ(Variant(qint64(-1)).Type(), Tarn::varInt64);
    EXPECT_EQ(Variant(std::int64_t(-1)).Type(), Tarn::varInt64);
    EXPECT_EQ(Variant(std::uint64_t(1)).Type(), Tarn::varUInt64);
    EXPECT_EQ(Variant(qint32(1)).Type(), Tarn::varInteger);
    EXPECT_EQ(Variant(QStringLiteral("x")).Type(), Tarn::varUString);
    EXPECT_EQ(Variant("-42").ToInt64(), -42);
    // Between the signed and the unsigned 64-bit kind the bits are kept, so the largest unsigned
    // value reads as -1 and the other way round.
    EXPECT_EQ(Variant(~quint64(0)).ToInt64(), -1);
    EXPECT_EQ(Variant(qint64(-1)).ToUInt64(), ~quint64(0));
    EXPECT_EQ(Variant("18446744073709551615").ToUInt64(), ~quint64(0));
    EXPECT_THROW(Variant("web").ToInt64(), EError);
    // Null has an empty text but is no number, so the conversion throws and does not give 0.
    EXPECT_THROW(Variant::Null().ToInt64(), EError);
    // 2 to the power of 40 does not fit into 32 bits; it is refused and not cut down.
    EXPECT_THROW(Variant(qint64(1) << 40).ToInt(), EError);
    EXPECT_TRUE(Variant("true").ToBool());
    EXPECT_FALSE(Variant(0).ToBool());
    EXPECT_THROW(Variant("maybe").ToBool(), EError);
}

TEST(TAssocStrictness, MissingAndExistingKeys)
{
    TAssoc strict(true);
    // The failed lookup must not leave a node behind, which the next two lines check.
    EXPECT_EQ(MessageOf([&] { strict["lang"]; }), "The key \"lang\" does not exist!");
    EXPECT_FALSE(strict.IsSet("lang"));
    EXPECT_EQ(strict.Count(), 0);

    // Add returns the new child, so "child" ends up below "web". The refused second Add must then
    // leave both the old value and this child alone.
    strict.Add("web", "old").Add("child");
    EXPECT_EQ(MessageOf([&] { strict.Add("web", "new"); }), "The key \"web\" already exists!");
    EXPECT_EQ(strict["web"].Val(), Variant("old"));
    EXPECT_EQ(strict["web"].Count(), 1);

    strict.Add(7);
    EXPECT_EQ(MessageOf([&] { strict.Add(7); }), "The key \"7\" already exists!");
    EXPECT_EQ(MessageOf([&] { strict[qint64(8)]; }), "The key \"8\" does not exist!");
    // Children take over the strictness of the node they are added to, at each level.
    EXPECT_TRUE(strict["web"].Strict());
    EXPECT_TRUE(strict["web"]["child"].Strict());

    TAssoc loose(false);
    EXPECT_FALSE(loose.IsSet("lang"));
    // On a loose node the mere lookup creates the key, whereas IsSet above did not.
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
    // "05" is another text than "5" and so another key, and case counts as well. With 5, "05",
    // "Name" and "name" the node has four children.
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
    // The existing node is reused: its value is replaced, but "inner" stays below it.
    TAssoc &again = node.Add("m", "two");
    EXPECT_EQ(&again, &node["m"]);
    EXPECT_EQ(again.Val(), Variant("two"));
    EXPECT_EQ(again.Count(), 1);
    // Add without a value does not reset the one already there.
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
        // Taken before the move, because the pointer is empty afterwards. The same address
        // afterwards shows that the subtree was taken over and not copied.
        const TAssoc *address = built.get();
        EXPECT_EQ(&node.Adopt("a", std::move(built)), address);
        EXPECT_EQ(node["a"]["inner"].Val(), Variant(7));
        EXPECT_THROW(node.Adopt("a", std::make_unique<TAssoc>(strict)), EError);
        EXPECT_EQ(node["a"]["inner"].Val(), Variant(7));
        EXPECT_EQ(node.Keys().size(), 1);
    }
}

// Callers hold a child while they add and remove its siblings: the map grows, is indexed and shrinks
// around it. A subtree adopted whole takes more children afterwards and keeps its strictness.
TEST(TAssocReferences, ChildrenStayPutWhileSiblingsComeAndGo)
{
    for (const bool strict : {true, false}) {
        TAssoc node(strict);
        TAssoc &first = node.Add("first", 1);
        // The first child sits at index 0, so the child with key i is found at i + 1 below.
        std::vector<TAssoc *> held{&first};
        for (int i = 0; i < 100; ++i) {
            held.push_back(&node.Add(i, i));
        }
        // Takes out 0, 3, 6 up to 99, which leaves gaps all over the map and not only at one end.
        for (int i = 0; i < 100; i += 3) {
            node.Remove(i);
        }
        EXPECT_EQ(&node["first"], &first);
        for (int i = 0; i < 100; ++i) {
            if (i % 3 != 0) {
                ASSERT_EQ(node.Child(i), held[std::size_t(i) + 1]) << i;
                EXPECT_EQ(node.Child(i)->Val(), Variant(i));
            }
        }

        auto built = std::make_unique<TAssoc>(strict);
        for (int i = 0; i < 20; ++i) {
            built->Add(i).Add("leaf", i);
        }
        TAssoc &adopted = node.Adopt("built", std::move(built));
        TAssoc &later = adopted.Add("later", 7);
        // Reaches into a child that was built before the adoption; its new key has to follow
        // "leaf".
        adopted[5].Add("more", 8);
        EXPECT_EQ(adopted.Strict(), strict);
        EXPECT_EQ(adopted[5].Strict(), strict);
        EXPECT_EQ(&adopted["later"], &later);
        EXPECT_EQ(adopted.Count(), 21);
        EXPECT_EQ(adopted[19]["leaf"].Val(), Variant(19));
        EXPECT_EQ(Texts(adopted[5].Keys()), QStringList({"leaf", "more"}));
    }
}

// A queue drops its oldest entries first: the walk, its ends and the lookups see only what is left, in
// order, also once the free places they leave are closed up.
TEST(TAssocQueue, DropsItsOldestEntriesAndWalksTheRest)
{
    TAssoc queue(true);
    for (int i = 0; i < 1000; ++i) {
        queue.Add(i, i);
    }
    for (int i = 0; i < 900; ++i) {
        queue.Remove(i);
        // A look in the middle of the removals: 0 to 400 are gone, so 401 leads and 599 of the
        // 1000 are left.
        if (i == 400) {
            EXPECT_EQ(queue.All().front().Key, Variant(401));
            EXPECT_EQ(queue.All().size(), 599U);
        }
    }
    EXPECT_EQ(queue.Count(), 100);
    EXPECT_EQ(queue.All().front().Key, Variant(900));
    EXPECT_EQ(queue.All().back().Key, Variant(999));
    QStringList walked;
    for (const auto &[key, child] : queue.All()) {
        walked << key.ToString() + "=" + child->Val().ToString();
    }
    ASSERT_EQ(walked.size(), 100);
    EXPECT_EQ(walked.first(), "900=900");
    EXPECT_EQ(walked.last(), "999=999");
    EXPECT_FALSE(queue.IsSet(899));
    EXPECT_EQ(queue[950].Val(), Variant(950));
    EXPECT_THROW(queue[5], EError);
    // A key that was removed earlier counts as new and goes to the end, not back to its old place
    // in front of 900.
    queue.Add(5, 55);
    EXPECT_EQ(queue.All().back().Key, Variant(5));
    EXPECT_EQ(queue.Keys().size(), 101);
    // Now from the other end: with 999 and the new 5 gone, the walk has to end at 998.
    queue.Remove(999);
    queue.Remove(5);
    EXPECT_EQ(queue.All().back().Key, Variant(998));
}

TEST(TAssocRemoveClear, FreeSubtreesAndKeepTheValue)
{
    TAssoc node(true);
    node.SetVal("root");
    node.Add("a").Add("b").Add("c");
    node.Add("d");
    node.Remove("a");
    // Removing a key that is not there does nothing, even on a strict node.
    node.Remove("missing");
    EXPECT_FALSE(node.IsSet("a"));
    EXPECT_EQ(Texts(node.Keys()), QStringList({"d"}));
    node.Add("a"); // the key is free again
    // Clear drops the children only; the value and the strictness of the node itself stay.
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
    // Digits count as a number in this order, so a2 comes before a10, which plain text order would
    // turn round.
    EXPECT_EQ(Texts(node.AscKeys()), QStringList({"a1", "a2", "a10"}));
    EXPECT_EQ(Texts(node.DescKeys()), QStringList({"a10", "a2", "a1"}));

    TAssoc ids(true);
    // Keys of mixed kinds, ordered by their number. The result still hands out each key in its own
    // kind, as the check of the 64-bit 9 shows.
    ids.Add(10);
    ids.Add(qint64(9));
    ids.Add("100");
    ids.Add("-3");
    EXPECT_EQ(Texts(ids.IntAscKeys()), QStringList({"-3", "9", "10", "100"}));
    EXPECT_EQ(Texts(ids.IntDescKeys()), QStringList({"100", "10", "9", "-3"}));
    EXPECT_EQ(ids.IntAscKeys().at(1), Variant(qint64(9)));
    // One key that is not a number is enough to make the integer order throw.
    ids.Add("x");
    EXPECT_THROW(ids.IntAscKeys(), EError);

    TAssoc mods(false); // alike keys keep the order they were added in
    for (const char *key : {"b", "apache", "a-", "Apache", "a_"}) {
        mods.Add(key);
    }
    EXPECT_EQ(Texts(mods.AscKeys()), QStringList({"a-", "a_", "apache", "Apache", "b"}));
    // Not simply the ascending list reversed: the groups turn round, but apache stays before
    // Apache and a- before a_, as they were added.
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
    // Added as numbers and removed by text, which has to find the same keys.
    for (int i = 1; i < 40; i += 2) {
        node.Remove(QString::number(i));
    }
    EXPECT_EQ(node.Count(), 20);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(node.IsSet(QString::number(i)), i % 2 == 0) << i;
    }
    EXPECT_EQ(node["38"].Val(), Variant(380));
    // The freed key comes back at the end, behind 38. Adding "1" below is then refused, since its
    // text is that of the number 1.
    node.Add(1);
    EXPECT_EQ(node.Keys().last(), Variant(1));
    EXPECT_EQ(node.Keys().first(), Variant(0));
    EXPECT_THROW(node.Add("1"), EError);
}

} // namespace

namespace {

// Adds and removes in a mixed order that makes long probe runs, checked against a plain map after
// every step: a removal must leave every other key reachable and the order of the rest intact.
TEST(TAssocLargeNode, StaysFindableThroughAddsAndRemovalsInAnyOrder)
{
    TAssoc node(false);
    // The plain model to compare with: the keys that should be present, in the order they were
    // added.
    std::vector<QString> present;
    // A fixed start value, so each run goes through the same steps and a failing step number can
    // be found again.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so they are shifted out. The
        // result lies in 0 to 599.
        return (seed >> 8) % 600;
    };
    for (int step = 0; step < 6000; ++step) {
        const quint32 pick = next();
        // Even picks become text keys and odd ones numbers: 12 gives "k12", 13 gives the number
        // 13, looked up as "13". The value is the pick in both cases.
        const QString key = pick % 2 == 0 ? QStringLiteral("k%1").arg(pick) : QString::number(pick);
        const auto found = std::find(present.begin(), present.end(), key);
        // Each pick toggles its key: an absent one is added at the end, a present one is removed.
        // erase() keeps the order of the rest, as the node has to.
        if (found == present.end()) {
            node.Add(pick % 2 == 0 ? Variant(key) : Variant(int(pick)), int(pick));
            present.push_back(key);
        } else {
            node.Remove(key);
            present.erase(found);
        }
        ASSERT_EQ(node.Count(), qint32(present.size())) << step;
    }
    QStringList expected;
    for (const QString &key : present) {
        expected << key;
        ASSERT_NE(node.Child(key), nullptr) << key.toStdString();
        EXPECT_EQ(node.Child(key)->Val().ToString(), key.startsWith(u'k') ? key.mid(1) : key);
    }
    EXPECT_EQ(Texts(node.Keys()), expected);
    // Picks stay below 600, so none of these was ever added, and each lookup has to come to an end
    // without a match.
    for (quint32 missing = 600; missing < 700; ++missing) {
        EXPECT_FALSE(node.IsSet(QString::number(missing)));
    }
}

TEST(TAssocCopy, IsDeepAndApartAndSameAsTellsEveryDifference)
{
    TAssoc tree(true);
    tree.SetVal(1);
    TAssoc &record = tree.Add("a.test");
    record.Add("webhost", "a.test");
    record.Add("tag", 0);
    record.Add("host_aliases").Add(0, "www.a.test");
    tree.Add("b.test", 2.5);

    const std::unique_ptr<TAssoc> copy = tree.Copy();
    EXPECT_TRUE(copy->SameAs(tree));
    EXPECT_TRUE(copy->Strict());
    EXPECT_EQ((*copy)["a.test"]["host_aliases"]["0"].Val(), Variant("www.a.test"));
    // Changes the original and looks at the copy. The value is put back afterwards, because the
    // comparisons below need the tree equal to its copy again.
    record["webhost"].SetVal("changed");
    EXPECT_EQ((*copy)["a.test"]["webhost"].Val(), Variant("a.test")) << "the copy shares nothing";
    record["webhost"].SetVal("a.test");
    ASSERT_TRUE(copy->SameAs(tree));

    // Changes that each have to make a copy unequal. Some keep the text the same: 2.5 becomes the
    // text "2.5", and the key 0 becomes the key "0", so kinds have to be compared as well.
    const struct
    {
        const char *change;
        std::function<void(TAssoc &)> make;
    } differences[] = {
        {"the node's value", [](TAssoc &t) { t.SetVal(2); }},
        {"a value's kind", [](TAssoc &t) { t["b.test"].SetVal("2.5"); }},
        {"a deep value", [](TAssoc &t) { t["a.test"]["host_aliases"]["0"].SetVal("www.b.test"); }},
        {"a key more", [](TAssoc &t) { t["a.test"].Add("dip", ""); }},
        {"a key less", [](TAssoc &t) { t.Remove("b.test"); }},
        {"the keys' order",
         [](TAssoc &t) {
             t.Remove("a.test");
             t.Add("a.test");
         }},
        {"a key's kind",
         [](TAssoc &t) {
             t["a.test"]["host_aliases"].Remove(0);
             t["a.test"]["host_aliases"].Add("0", "www.a.test");
         }},
    };
    for (const auto &difference : differences) {
        // A fresh copy for each change, so that they do not add up and hide one that goes
        // unnoticed.
        const std::unique_ptr<TAssoc> changed = tree.Copy();
        difference.make(*changed);
        // Asked from both sides, since a key more or less could be missed when only one node's
        // keys are walked.
        EXPECT_FALSE(changed->SameAs(tree)) << difference.change;
        EXPECT_FALSE(tree.SameAs(*changed)) << difference.change;
    }
    // Both nodes are empty and without a value, so only the strictness differs.
    TAssoc lax(false);
    EXPECT_FALSE(lax.SameAs(TAssoc(true))) << "strictness";
}

// Each kind of value assigned over each other kind, copied and moved, keeps what it holds.
TEST(VariantValue, AssignmentsBetweenKindsKeepTheValue)
{
    // Includes the unset value, Null and an empty text, whose texts are all empty but which are
    // different kinds.
    const Variant kinds[] = {Variant(),       Variant::Null(),        Variant(true),
                             Variant(-7),     Variant(3000000000ull), Variant(2.5),
                             Variant("text"), Variant(QString())};
    for (const Variant &from : kinds) {
        for (const Variant &over : kinds) {
            // Starts out with a value of the other kind, which the assignment has to replace
            // completely. The pairs include each kind over itself.
            Variant copied = over;
            copied = from;
            EXPECT_EQ(copied, from) << from.ToString().toStdString() << " over "
                                    << over.ToString().toStdString();
            Variant moved = over;
            // A copy to move from, because the original is const and still needed for the
            // comparison.
            Variant source = from;
            moved = std::move(source);
            EXPECT_EQ(moved, from);
            // The copy was already checked above and is not read again, so it can be moved from
            // here.
            Variant constructed(std::move(copied));
            EXPECT_EQ(constructed, from);
        }
    }
}

} // namespace

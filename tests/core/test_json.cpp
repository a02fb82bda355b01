/*
 * Pins down the text form of TAssoc trees: ToJSON writes a node with its kind, value, strictness
 * and children, FromJSON replaces a node's content from such text, and JSONParse adds the members
 * of a plain JSON object as children. The writer tests compare whole strings, so member order,
 * escapes and the spelling of numbers are part of the contract. The reader tests look at the
 * resulting values, keys and strictness, also after a failure. ValueJSON serves both sides, as
 * expected output and as reader input, so a change of format has to be made there and in the
 * literals together.
 */
#include "core/assocarrays.h"

#include <gtest/gtest.h>

using Tarn::EError;
using Tarn::TAssoc;
using Tarn::Variant;

namespace {

// The node gets no children, which is why the expected texts have no "_children" member.
QString JSONOf(const Variant &value, bool strict = true)
{
    TAssoc node(strict);
    node.SetVal(value);
    return node.ToJSON();
}

// The value goes in as it stands, so a string must arrive already quoted and escaped. Both places
// are filled in one pass, so a %1 inside the value would stay untouched.
QString ValueJSON(const QString &type, const QString &value)
{
    return QStringLiteral("{\"_type\":\"%1\",\"_value\":%2,\"_strict\":true}").arg(type, value);
}

TEST(ToJSON, WritesTheExampleByteForByte)
{
    // A node without a value of its own has the kind "Empty" and no "_value" member. Children are
    // an array of key/value pairs, not an object, which keeps their order explicit.
    TAssoc node(true);
    node.Add("lang", "English");
    EXPECT_EQ(node.ToJSON(),
              "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"key\":\"lang\",\"value\":"
              "{\"_type\":\"UString\",\"_value\":\"English\",\"_strict\":true}}]}");
}

TEST(ToJSON, WritesEachKind)
{
    struct TCase
    {
        Variant value;
        QString type;
        QString json;
    };
    const TCase cases[] = {
        {Variant(qint64(42)), "Int64", "42"},
        {Variant(true), "Boolean", "true"},
        {Variant(false), "Boolean", "false"},
        {Variant(259), "Integer", "259"},
        {Variant::Null(), "Null", "null"},
        {Variant(3000000000u), "LongWord", "3000000000"},
        {Variant(~quint64(0)), "UInt64", "-1"},
        {Variant(2.0), "Double", "2.0"},
        {Variant(-2.0), "Double", "-2.0"},
        {Variant(0.0), "Double", "0"},
        {Variant(0.1), "Double", "0.1"},
        {Variant(1e20), "Double", "1E20"},
        {Variant(1.5e-7), "Double", "1.5E-7"},
        {Variant(0.00001), "Double", "0.00001"},
        {Variant(123456789012345678.0), "Double", "1.23456789012346E17"},
        {Variant(123456789012345.0), "Double", "123456789012345.0"},
        {Variant(1.0 / 3), "Double", "0.333333333333333"},
        {Variant("a\\b/c\"d"), "UString", "\"a\\\\b\\/c\\\"d\""},
        {Variant("\b\t\n\f\r"), "UString", "\"\\b\\t\\n\\f\\r\""},
        {Variant(QString(QChar(1)) + QChar(0x1f) + QChar(0) + QChar(0x7f)), "UString",
         QString("\"\\u0001\\u001f\\u0000") + QChar(0x7f) + "\""},
        {Variant(QStringLiteral("Grüße ✓")), "UString", QStringLiteral("\"Grüße ✓\"")},
    };
    for (const TCase &c : cases) {
        // The label is only the kind, which several rows share; the two printed texts tell which
        // row failed.
        EXPECT_EQ(JSONOf(c.value), ValueJSON(c.type, c.json)) << c.type.toStdString();
    }
    // An empty value has no "_value" member, so ValueJSON cannot express this case. It also covers
    // writing a false strictness.
    EXPECT_EQ(JSONOf(Variant(), false), "{\"_type\":\"Empty\",\"_strict\":false}");
}

// Every kind the program stores or JSON can carry, under keys of several kinds and strictnesses.
void FillSample(TAssoc &root)
{
    root.SetVal("root");
    // Add returns a reference to the new child, so the rest of the sample hangs below "values" and
    // root itself has one child.
    TAssoc &values = root.Add("values");
    values.Add(7, qint64(-7));
    values.Add("handle", ~quint64(0));
    values.Add("big", 3000000000u);
    values.Add("small", 5u);
    values.Add("double", 2.0);
    values.Add("on", true);
    values.Add("null", Variant::Null());
    values.Add("empty");
    values.Add("text", QStringLiteral("line\r\n\t\"quoted\" \\ / \u0001 ü \U0001F600"));
    values.Add("", "empty key");
}

TEST(FromJSON, ReadsBackByTheConversionTable)
{
    TAssoc root(true);
    FillSample(root);
    // Starts non-strict, so the strictness checked below can only have come from the text.
    TAssoc loaded(false);
    loaded.FromJSON(root.ToJSON());

    EXPECT_TRUE(loaded.Strict());
    EXPECT_EQ(loaded.Val(), Variant("root"));
    TAssoc &values = loaded["values"];
    EXPECT_EQ(values.Keys().at(0), Variant("7")); // keys come back as Strings in their order
    // The stored key is now the String "7", and a lookup by the integer 7 must still find it.
    EXPECT_EQ(values[7].Val(), Variant(qint64(-7)));
    // Whole numbers are expected by size, not by the kind that was written: 3000000000 is above
    // 2147483647 and is given as a qint64, while the LongWord 5 is given as an int. The handle was
    // written as -1 and is expected as that.
    const struct
    {
        const char *key;
        Variant expected;
    } expectations[] = {
        {"handle", Variant(qint64(-1))},
        {"big", Variant(qint64(3000000000))},
        {"small", Variant(5)},
        {"double", Variant(2.0)},
        {"on", Variant(true)},
        {"null", Variant::Null()},
        {"empty", Variant()},
        {"text", Variant(QStringLiteral("line\r\n\t\"quoted\" \\ / \u0001 ü \U0001F600"))},
        {"", Variant("empty key")},
    };
    for (const auto &e : expectations) {
        EXPECT_EQ(values[e.key].Val(), e.expected) << e.key;
    }
    // The handle's bits survive the change of kind: -1 converted to unsigned is the original value
    // again.
    EXPECT_EQ(values["handle"].Val().ToUInt64(), ~quint64(0));
    TAssoc again(false); // a second pass changes nothing
    again.FromJSON(loaded.ToJSON());
    // Measured against loaded and not root, because the first reading already changes kinds, such
    // as the key 7 becoming a String.
    EXPECT_EQ(again.ToJSON(), loaded.ToJSON());
}

// Kinds that a stored tree may name although the program makes none of them itself.
TEST(FromJSON, ReadsTheOtherKindsAsTheirWiderOnes)
{
    // Small integer kinds are expected as an int, Single and Currency as a double, and a Date
    // stays the text it was written as. 0.5 and 12.25 have exact binary forms, so comparing them
    // needs no tolerance.
    const struct
    {
        const char *type;
        const char *json;
        Variant expected;
    } cases[] = {
        {"SmallInt", "-300", Variant(-300)},
        {"ShortInt", "-8", Variant(-8)},
        {"Byte", "200", Variant(200)},
        {"Word", "65535", Variant(65535)},
        {"Single", "0.5", Variant(0.5)},
        {"Currency", "12.25", Variant(12.25)},
        {"Date", "\"45000.25\"", Variant("45000.25")},
    };
    for (const auto &c : cases) {
        TAssoc node(true);
        node.FromJSON(ValueJSON(c.type, c.json));
        EXPECT_EQ(node.Val(), c.expected) << c.type;
    }
}

TEST(FromJSON, TakesStrictnessPerNodeAndKeepsAnEmptyTypesValue)
{
    TAssoc node(true);
    node.SetVal("kept");
    node.FromJSON("{\"_type\":\"Empty\",\"_strict\":false,\"_children\":[{\"key\":\"a\",\"value\":"
                  "{\"_type\":\"Empty\",\"_strict\":true}}]}");
    EXPECT_FALSE(node.Strict());
    // The kind "Empty" brings no value, so the earlier one stays, although strictness and children
    // are taken from the text.
    EXPECT_EQ(node.Val(), Variant("kept"));
    EXPECT_TRUE(node["a"].Strict());
    EXPECT_TRUE(node["a"].Val().IsEmpty());
    EXPECT_NO_THROW(node["b"]); // non-strict now

    TAssoc fresh(false);
    fresh.FromJSON(TAssoc(false).ToJSON());
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_TRUE(fresh.Val().IsEmpty());
}

TEST(FromJSON, AcceptsRawControlCharactersAndWhiteSpace)
{
    TAssoc node(false);
    // A raw U+0001 and a raw tab inside a string are accepted, though standard JSON demands
    // escapes for them. The kind comes after the value here, so the value cannot be converted at
    // the moment it is met.
    node.FromJSON(
        QStringLiteral(" {\n\t\"_strict\" : false , \"_value\":\"a\u0001\tb\", \"_type\":\"UString\"}\r\n"));
    EXPECT_EQ(node.Val(), Variant(QStringLiteral("a\u0001\tb")));
    node.FromJSON("{\"_type\":\"UString\",\"_value\":\"\\u00fc\\ud83d\\ude00\\/\",\"_strict\":true}");
    EXPECT_EQ(node.Val(), Variant(QStringLiteral("ü\U0001F600/")));
    node.FromJSON("{\"_type\":\"Mystery\",\"_value\":12.50,\"_strict\":true}");
    // With an unknown kind the value is kept as its source text: 12.50 does not shrink to 12.5.
    EXPECT_EQ(node.Val(), Variant("12.50"));
    // Members in any order; a child's own "_strict" decides.
    node.FromJSON("{\"_children\":[{\"value\":{\"_strict\":false,\"_type\":\"Empty\"},\"key\":\"k\"}],"
                  "\"_type\":\"Empty\",\"_strict\":true}");
    EXPECT_TRUE(node.Strict());
    EXPECT_FALSE(node["k"].Strict());
    // Escapes in member names, and an escaped value read before the strings that follow it.
    node.FromJSON("{\"_value\":\"a\\tb\",\"_children\":[{\"key\":\"k\\\"1\",\"value\":{\"_type\":\"Int64\","
                  "\"_value\":-7,\"_strict\":true}}],\"\\u005ftype\":\"UString\",\"_str\\u0069ct\":false}");
    EXPECT_EQ(node.Val(), Variant(QStringLiteral("a\tb")));
    EXPECT_FALSE(node.Strict());
    EXPECT_EQ(node["k\"1"].Val(), Variant(qint64(-7)));
}

TEST(FromJSON, RefusesMalformedTextsAndLeavesNoChildren)
{
    // A valid entry: used twice it makes a duplicate key, and followed by a broken one it shows
    // that children already read do not stay.
    const QString child = "{\"key\":\"k\",\"value\":{\"_type\":\"Empty\",\"_strict\":true}}";
    // The groups are texts that are no object, broken syntax, missing or mistyped "_type" and
    // "_strict", values that do not fit their kind, and faulty children. 99999999999999999999 is
    // beyond the Int64 maximum of 9223372036854775807. The last text nests 100000 arrays and must
    // end in an ordinary EError, not in an exhausted stack.
    const QString texts[] = {
        "",
        "{",
        "not json",
        "[]",
        "\"text\"",
        "{\"_type\":\"Empty\",\"_strict\":true} x",
        "{\"_type\":\"Empty\",\"_strict\":true,}",
        "{\"_type\":\"Empty\"}",
        "{\"_type\":\"Empty\",\"_strict\":\"true\"}",
        "{\"_type\":\"Empty\",\"_strict\":1}",
        "{\"_strict\":true}",
        "{\"_type\":\"Integer\",\"_strict\":true}",
        "{\"_type\":\"Integer\",\"_value\":\"5\",\"_strict\":true}",
        "{\"_type\":\"Integer\",\"_value\":1.5,\"_strict\":true}",
        "{\"_type\":\"Int64\",\"_value\":99999999999999999999,\"_strict\":true}",
        "{\"_type\":\"Double\",\"_value\":\"x\",\"_strict\":true}",
        "{\"_type\":\"Boolean\",\"_value\":1,\"_strict\":true}",
        "{\"_type\":\"UString\",\"_strict\":true}",
        "{\"_type\":\"UString\",\"_value\":\"bad \\x escape\",\"_strict\":true}",
        "{\"_type\":\"UString\",\"_value\":\"open,\"_strict\":true}",
        "{\"_type\":\"Integer\",\"_value\":01,\"_strict\":true}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":{}}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[5]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"value\":{\"_type\":\"Empty\",\"_strict\":"
        "true}}]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"key\":7,\"value\":{\"_type\":\"Empty\","
        "\"_strict\":true}}]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"key\":\"k\"}]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"key\":\"k\",\"value\":\"v\"}]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[" + child + "," + child + "]}",
        "{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[" + child +
            ",{\"key\":\"m\",\"value\":{\"_type\":\"Empty\"}}]}",
        QString(100000, u'[') + QString(100000, u']'),
    };
    for (const QString &text : texts) {
        TAssoc node(true);
        node.SetVal(5);
        // A failed read is not without effect: these old children are gone afterwards, while the
        // value 5 and the strictness stay as they were.
        node.Add("old").Add("older");
        EXPECT_THROW(node.FromJSON(text), EError) << text.left(120).toStdString();
        EXPECT_EQ(node.Count(), 0) << text.left(120).toStdString();
        EXPECT_EQ(node.Val(), Variant(5));
        EXPECT_TRUE(node.Strict());
    }
}

TEST(FromJSON, SaysWhatIsWrongAndWhere)
{
    TAssoc node(true);
    try {
        // Counted from one, character 151 is the "]" right behind the second entry: the repeated
        // key is reported once its entry has been read to the end, not at the key.
        node.FromJSON("{\"_type\":\"Empty\",\"_strict\":true,\"_children\":[{\"key\":\"k\",\"value\":"
                      "{\"_type\":\"Empty\",\"_strict\":true}},{\"key\":\"k\",\"value\":{\"_type\":\"Empty\","
                      "\"_strict\":true}}]}");
        FAIL() << "no error";
    } catch (const EError &e) {
        EXPECT_EQ(e.Message().toStdString(), "Invalid JSON at position 151: the key \"k\" appears twice");
    }
}

TEST(JSONParse, AddsMembersAsStringChildren)
{
    TAssoc node(false);
    // The result points to the last child added at the top level, here "o", not to the nested "x".
    TAssoc *last =
        node.JSONParse("{\"text\":\"hi\",\"n\":5,\"f\":1.50,\"b\":true,\"a\":[1,2],\"o\":{\"x\":null}}");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, &node["o"]);
    EXPECT_EQ(node["text"].Val(), Variant("hi"));
    EXPECT_EQ(node["n"].Val(), Variant("5"));
    // Numbers, booleans and null keep their source spelling as Strings, so 1.50 keeps its final
    // zero.
    EXPECT_EQ(node["f"].Val(), Variant("1.50"));
    EXPECT_EQ(node["b"].Val(), Variant("true"));
    // An array's elements are not taken over; its child holds an empty String. An object becomes a
    // child without a value, with its members below it.
    EXPECT_EQ(node["a"].Val(), Variant(""));
    EXPECT_EQ(node["o"]["x"].Val(), Variant("null"));
    EXPECT_TRUE(node["o"].Val().IsEmpty());

    TAssoc untouched(false);
    // Text without an object and an object without members both give a null pointer and no error,
    // while an array around an object and a cut-off text raise one.
    EXPECT_EQ(untouched.JSONParse("no object here"), nullptr);
    EXPECT_EQ(untouched.Count(), 0);
    EXPECT_EQ(untouched.JSONParse("{}"), nullptr);
    EXPECT_THROW(untouched.JSONParse("[{}]"), EError);
    EXPECT_THROW(untouched.JSONParse("{\"a\":"), EError);

    TAssoc strict(true);
    // Strictness decides about a repeated key: a strict node raises an error, a non-strict one
    // lets the later value win.
    EXPECT_THROW(strict.JSONParse("{\"a\":1,\"a\":2}"), EError);
    TAssoc loose(false);
    loose.JSONParse("{\"a\":1,\"a\":2}");
    EXPECT_EQ(loose["a"].Val(), Variant("2"));
}

TEST(ToText, JoinsKeysInNaturalOrder)
{
    TAssoc node(true);
    EXPECT_EQ(node.ToText(";"), "");
    // Added out of order on purpose. Natural order compares runs of digits as numbers, so a2 comes
    // before a10, where a plain character comparison would put a10 first.
    for (const char *key : {"b", "a10", "a2"}) {
        node.Add(key);
    }
    EXPECT_EQ(node.ToText(";"), "a2;a10;b");
    EXPECT_EQ(node.ToText(" "), "a2 a10 b");
}

TEST(Dump, DrawsTheIndentedTree)
{
    TAssoc node(true);
    TAssoc &web = node.Add("web", "on");
    web.Add("port", 80);
    web.Add("ip", "127.0.0.1").Add("v4", "yes");
    // The NUL inside the value must not show up in the drawing: "English" comes out whole.
    node.Add("lang", QString("Eng") + QChar(0) + "lish");
    // Each entry starts with a line break instead of ending with one, so an empty tree gives an
    // empty text. Keys are padded to the longest among their siblings: "web" gets one blank to
    // match "lang". The vertical bar runs on only while a sibling follows.
    EXPECT_EQ(node.Dump(false, "", false), QStringLiteral("\r\nlang = English"
                                                          "\r\nweb  = on"
                                                          "\r\n   ├╴ip   = 127.0.0.1"
                                                          "\r\n   │  └╴v4 = yes"
                                                          "\r\n   └╴port = 80"));
    // With the first argument true, kinds stand before key and value, and a node with children
    // also shows their number, as in [2] for web.
    EXPECT_EQ(node.Dump(true, "", false), QStringLiteral("\r\n(UString) lang = (UString) English"
                                                         "\r\n[2](UString) web  = (UString) on"
                                                         "\r\n   ├╴[1](UString) ip   = (UString) 127.0.0.1"
                                                         "\r\n   │  └╴(UString) v4 = (UString) yes"
                                                         "\r\n   └╴(UString) port = (Integer) 80"));
    EXPECT_EQ(TAssoc(false).Dump(false, "", false), "");
}

TEST(BasicVariantType, NamesEveryKind)
{
    // These are the same names that ToJSON writes as "_type".
    EXPECT_EQ(Tarn::AssocArrays::BasicVariantType(Variant()), "Empty");
    EXPECT_EQ(Tarn::AssocArrays::BasicVariantType(Variant("x")), "UString");
    EXPECT_EQ(Tarn::AssocArrays::BasicVariantType(Variant(~quint64(0))), "UInt64");
    EXPECT_EQ(Tarn::AssocArrays::BasicVariantType(Variant(3u)), "LongWord");
    EXPECT_EQ(Tarn::AssocArrays::BasicVariantType(Variant(1.5)), "Double");
}

} // namespace

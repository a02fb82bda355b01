/*
 * Turns a tree into JSON text and back, and also takes in plain JSON objects. ToJSON goes depth
 * first and appends each node's kind, value, strictness and children to one string. FromJSON lets
 * ReadNode and ReadChildren call each other down the text, building a separate tree whose contents
 * this node takes over at the end. The kind names from BasicVariantType link both directions,
 * since ReadValue chooses by them. JSONParse works apart from that form: it parses the whole text
 * before it adds a child.
 */
#include "core/assocarrays.h"
#include "core/json.h"
#include "core/variant.h"

#include <cmath>
#include <limits>

namespace Tarn::AssocArrays {

// The names are written as "_type", so a name changed here would no longer match in ReadValue,
// which takes a name it does not know as text.
QString BasicVariantType(const Variant &varVar)
{
    switch (varVar.Type() & varTypeMask) {
    case varEmpty:
        return QStringLiteral("Empty");
    case varNull:
        return QStringLiteral("Null");
    case varSmallint:
        return QStringLiteral("SmallInt");
    case varInteger:
        return QStringLiteral("Integer");
    case varSingle:
        return QStringLiteral("Single");
    case varDouble:
        return QStringLiteral("Double");
    case varCurrency:
        return QStringLiteral("Currency");
    case varDate:
        return QStringLiteral("Date");
    case varOleStr:
        return QStringLiteral("OleStr");
    case varDispatch:
        return QStringLiteral("Dispatch");
    case varError:
        return QStringLiteral("Error");
    case varBoolean:
        return QStringLiteral("Boolean");
    case varVariant:
        return QStringLiteral("Variant");
    case varUnknown:
        return QStringLiteral("Unknown");
    case varShortInt:
        return QStringLiteral("ShortInt");
    case varByte:
        return QStringLiteral("Byte");
    case varWord:
        return QStringLiteral("Word");
    case varLongWord:
        return QStringLiteral("LongWord");
    case varInt64:
        return QStringLiteral("Int64");
    case varUInt64:
        return QStringLiteral("UInt64");
    case varRecord:
        return QStringLiteral("Record");
    case varStrArg:
        return QStringLiteral("StrArg");
    case varObject:
        return QStringLiteral("Object");
    case varUStrArg:
        return QStringLiteral("UStrArg");
    case varString:
        return QStringLiteral("String");
    case varAny:
        return QStringLiteral("Any");
    case varUString:
        return QStringLiteral("UString");
    case varTypeMask:
        return QStringLiteral("TypeMask");
    default:
        return {};
    }
}

namespace {

void AppendValue(QString &out, const Variant &value)
{
    if (value.IsNull()) {
        out.append(QLatin1String("null"));
    } else if (value.Type() == varBoolean) {
        out.append(value.ToBool() ? QLatin1String("true") : QLatin1String("false"));
    } else if (value.IsInteger()) {
        // The signed form stays within what ReadInteger accepts: the UInt64 2^64 - 1 is written as
        // -1 and read back as the Int64 -1.
        out.append(QString::number(value.ToInt64())); // an UInt64 by the signed reading of its bits
    } else if (value.Type() == varSingle || value.Type() == varDouble || value.Type() == varCurrency) {
        const double number = value.ToDouble();
        if (!std::isfinite(number)) {
            out.append(QLatin1String("null")); // JSON has no text for these
            return;
        }
        QString text = FloatToStr(number);
        // A whole number keeps the look of a float: "3" becomes "3.0". A zero stays "0", which
        // ReadValue still reads as a Double because it goes by the type name.
        if (text != u"0" && !text.contains(u'.') && !text.contains(u'E')) {
            text.append(QLatin1String(".0"));
        }
        out.append(text);
    } else {
        Json::AppendString(out, value.ToString());
    }
}

bool IsIntegerText(QStringView text)
{
    return !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E');
}

// toLongLong overwrites ok, so one check covers a wrong token kind, a fraction or exponent, and a
// number beyond 64 bits: 9223372036854775807 passes, 9223372036854775808 fails.
qint64 ReadInteger(const Json::TReader &reader, const Json::TToken &value)
{
    bool ok = value.Kind == Json::TKind::Number && IsIntegerText(value.Text);
    const qint64 number = ok ? value.Text.toLongLong(&ok) : 0;
    if (!ok) {
        reader.Fail("_value is not an integer number");
    }
    return number;
}

// The type name decides, and a number or Boolean token that does not suit it fails instead of
// being converted. Not every kind is kept: a Byte 7 comes back as Integer 7, a UInt64 as Int64,
// and Single and Currency as Double.
Variant ReadValue(const Json::TReader &reader, QStringView type, const Json::TToken &value)
{
    if (Json::IsWord(type, "Null")) {
        return Variant::Null();
    }
    if (Json::IsWord(type, "Integer") || Json::IsWord(type, "SmallInt") || Json::IsWord(type, "ShortInt") ||
        Json::IsWord(type, "Byte") || Json::IsWord(type, "Word") || Json::IsWord(type, "LongWord")) {
        // A LongWord of 2^31 or more does not fit the Integer kind and stays whole as an Int64.
        const qint64 number = ReadInteger(reader, value);
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max()) {
            return Variant(qint32(number));
        }
        return Variant(number);
    }
    if (Json::IsWord(type, "Int64") || Json::IsWord(type, "UInt64")) {
        return Variant(ReadInteger(reader, value));
    }
    if (Json::IsWord(type, "Single") || Json::IsWord(type, "Double") || Json::IsWord(type, "Currency")) {
        bool ok = value.Kind == Json::TKind::Number;
        const double number = ok ? value.Text.toDouble(&ok) : 0;
        if (!ok) {
            reader.Fail("_value is not a number");
        }
        return Variant(number);
    }
    if (Json::IsWord(type, "Boolean")) {
        if (!value.IsBoolean()) {
            reader.Fail("_value is not a Boolean");
        }
        return Variant(value.Kind == Json::TKind::True);
    }
    return Variant(value.ValueText());
}

} // namespace

// Calls itself for each child. A non-strict node with the Integer 5 and no children gives
// {"_type":"Integer","_value":5,"_strict":false}; ReadNode accepts the missing "_children", and a
// missing "_value" when the type is "Empty".
void TAssoc::AppendJSON(QString &out) const
{
    const QString type = BasicVariantType(fVal);
    out.append(QLatin1String("{\"_type\":"));
    Json::AppendString(out, type);
    if (fVal.Type() != varEmpty) {
        out.append(QLatin1String(",\"_value\":"));
        AppendValue(out, fVal);
    }
    out.append(Strict() ? QLatin1String(",\"_strict\":true") : QLatin1String(",\"_strict\":false"));
    if (Count() > 0) {
        out.append(QLatin1String(",\"_children\":["));
        bool first = true;
        for (const TAssocEntry &entry : All()) {
            out.append(first ? QLatin1String("{\"key\":") : QLatin1String(",{\"key\":"));
            first = false;
            // Keys lose their kind: the integer key 5 is written as "5" and read back as a string,
            // which lookups treat as the same key.
            Json::AppendString(out, entry.Key.ToString());
            out.append(QLatin1String(",\"value\":"));
            entry.Value->AppendJSON(out);
            out.append(u'}');
        }
        out.append(u']');
    }
    out.append(u'}');
}

QString TAssoc::ToJSON() const
{
    QString out;
    AppendJSON(out);
    return out;
}

// Expects the reader at the value of "_children". "key" and "value" may come in either order, so a
// child is kept apart until its object has ended; repeated or other members are read and dropped.
void TAssoc::ReadChildren(Json::TReader &reader)
{
    if (reader.Peek() != u'[') {
        reader.Fail("_children is not an array");
    }
    reader.BeginArray();
    Json::TToken name;
    for (bool firstChild = true; reader.NextItem(firstChild); firstChild = false) {
        if (reader.Peek() != u'{') {
            reader.Fail("a child is not an object");
        }
        reader.BeginObject();
        bool haveKey = false;
        QString key;
        std::unique_ptr<TAssoc> child;
        for (bool first = true; reader.NextMember(name, first); first = false) {
            if (Json::IsWord(name.Text, "key") && !haveKey) {
                const Json::TToken keyValue = reader.ReadToken();
                if (keyValue.Kind != Json::TKind::String) {
                    reader.Fail("a child's key is not a string");
                }
                key = keyValue.ValueText();
                haveKey = true;
            } else if (Json::IsWord(name.Text, "value") && !child) {
                child = std::make_unique<TAssoc>(Strict());
                child->ReadNode(reader);
            } else {
                reader.ReadToken();
            }
        }
        if (!haveKey) {
            reader.Fail("a child has no key");
        }
        if (!child) {
            reader.Fail("a child has no value object");
        }
        // Insert appends without looking for the key, so a repeat must be caught here, strict or
        // not; lookups would find only one of the two entries.
        if (Find(key)) {
            reader.Fail(QStringLiteral("the key \"%1\" appears twice").arg(key));
        }
        Insert(Variant(key), std::move(child));
    }
}

// Reads one node object member by member; the first of repeated members counts. A child's own
// "_strict" decides its strictness, wherever "_children" stands among the members. The type and value
// stay views into the text until the node is complete.
void TAssoc::ReadNode(Json::TReader &reader)
{
    if (reader.Peek() != u'{') {
        reader.Fail("a node is not an object");
    }
    reader.BeginObject();
    bool haveStrict = false;
    bool haveType = false;
    bool haveValue = false;
    bool haveChildren = false;
    Json::TToken type;
    Json::TToken value;
    Json::TToken name;
    for (bool first = true; reader.NextMember(name, first); first = false) {
        if (Json::IsWord(name.Text, "_strict") && !haveStrict) {
            const Json::TToken strict = reader.ReadToken();
            if (!strict.IsBoolean()) {
                reader.Fail("_strict is not a Boolean");
            }
            SetStrict(strict.Kind == Json::TKind::True);
            haveStrict = true;
        } else if (Json::IsWord(name.Text, "_type") && !haveType) {
            type = reader.ReadToken();
            haveType = true;
        } else if (Json::IsWord(name.Text, "_value") && !haveValue) {
            value = reader.ReadToken();
            haveValue = true;
        } else if (Json::IsWord(name.Text, "_children") && !haveChildren) {
            ReadChildren(reader);
            haveChildren = true;
        } else {
            reader.ReadToken();
        }
    }
    if (!haveStrict) {
        reader.Fail("_strict is missing");
    }
    if (!haveType) {
        reader.Fail("_type is missing");
    }
    // Decided after the loop because "_value" may stand before "_type". For "Empty" fVal is left
    // alone: a new child stays empty, and the top node keeps the value FromJSON gave it.
    if (!Json::IsWord(type.Text, "Empty")) {
        if (!haveValue) {
            reader.Fail("_value is missing");
        }
        fVal = ReadValue(reader, type.Text, value);
    }
}

void TAssoc::FromJSON(const QString &JSONStr)
{
    // The old children go before the text is read, so references to them are dead even when
    // reading fails.
    Clear();
    // Read into a node of its own, so that a malformed text leaves this one without children and with
    // its value and strictness as they were.
    TAssoc loaded(Strict());
    // ReadNode sets no value for "Empty", so without this copy the old value would be lost.
    loaded.fVal = fVal;
    Json::TReader reader(JSONStr);
    loaded.ReadNode(reader);
    reader.End();
    fVal = loaded.fVal;
    SetStrict(loaded.Strict());
    // Each node deletes its map in its destructor, so loaded has to let go of the pointer;
    // otherwise the children would be freed when this method returns. The pointer is null when the
    // text had no children.
    TDict *children = loaded.Dict();
    loaded.fDictAndStrict &= StrictBit; // the map moves to this node, whose own was dropped above
    SetDict(children);
}

// For {"a":{"b":1},"c":"x"} it adds a with a child b holding "1", then c holding "x", and returns
// c. On a strict node Add raises for a name already there, and the members before it stay added; a
// non-strict node reuses the child. An object without members gives nullptr.
TAssoc *TAssoc::AddMembers(const Json::TValue &object)
{
    TAssoc *last = nullptr;
    for (std::size_t i = 0; i < object.Names.size(); ++i) {
        const Json::TValue &value = object.Items[i];
        last = &Add(object.Names[i]);
        if (value.Kind == Json::TKind::Object) {
            last->AddMembers(value);
        } else {
            last->fVal = value.ValueText();
        }
    }
    return last;
}

TAssoc *TAssoc::JSONParse(const QString &s)
{
    // Text without a brace, the empty text included, counts as nothing to add. A text such as
    // [{"a":1}] passes this test and raises below.
    if (!s.contains(u'{')) {
        return nullptr;
    }
    const Json::TValue object = Json::Parse(s);
    if (object.Kind != Json::TKind::Object) {
        throw EError(QStringLiteral("The JSON text is not an object"));
    }
    return AddMembers(object);
}

} // namespace Tarn::AssocArrays

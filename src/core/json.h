#pragma once

// The JSON reader and string writer behind the data tree's JSON forms. The reader keeps what a generic
// library drops: members in their order with repeated names, and numbers as their raw text.

#include <QString>
#include <QStringView>
#include <cstddef>
#include <vector>

namespace Tarn::Json {

enum class TKind { Null, False, True, Number, String, Array, Object };

struct TValue
{
    TKind Kind = TKind::Null;
    QString Text;               // a string's content or a number's raw text
    std::vector<QString> Names; // an object's member names, parallel to Items
    std::vector<TValue> Items;  // an array's elements or an object's member values

    // A string's content, a number's text, "true", "false" or "null"; "" for arrays and objects.
    QString ValueText() const;
    bool IsBoolean() const { return Kind == TKind::True || Kind == TKind::False; }
};

// A value or member name as the reader gives it, without a copy of its text where it can: a string's
// content or a number's raw text is a view into the JSON text, or, for a string that held escapes,
// into the decoded copy that the token carries (so the view lives as long as the token).
struct TToken
{
    TKind Kind = TKind::Null;
    QStringView Text; // empty for arrays and objects
    QString Decoded;  // set only for a string that held escapes

    // As TValue::ValueText; a decoded string is given without a copy.
    QString ValueText() const;
    bool IsBoolean() const { return Kind == TKind::True || Kind == TKind::False; }
};

// Whether text is the ASCII word; inline, since member names are matched by the thousand.
template <std::size_t N> bool IsWord(QStringView text, const char (&word)[N])
{
    if (text.size() != qsizetype(N - 1))
        return false;
    for (std::size_t i = 0; i < N - 1; ++i)
        if (text[qsizetype(i)] != QLatin1Char(word[i]))
            return false;
    return true;
}

// A reader that walks a JSON text member by member, for callers that build their own structure while
// reading. Every fault raises EError naming its position.
class TReader
{
public:
    explicit TReader(QStringView text) : fText(text) {}

    // '{' or '[' must follow; deeper nesting than the reader allows is refused.
    void BeginObject();
    void BeginArray();
    // The next member of the object begun last: false (and the object closed) at its end. first tells
    // whether this is the first call for that object.
    bool NextMember(TToken &name, bool first);
    // Whether another element of the array begun last follows; false (and the array closed) at its end.
    bool NextItem(bool first);
    TValue ReadValue();
    // The next value; an array or object is read through and given as its kind alone.
    TToken ReadToken();
    // The first character of the next token, '\0' at the end of the text.
    QChar Peek();
    // Nothing but white space may follow.
    void End();
    [[noreturn]] void Fail(const char *what) const;
    [[noreturn]] void Fail(const QString &what) const;

private:
    void SkipSpace()
    {
        while (fPos < fText.size()) {
            const char16_t c = fText[fPos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++fPos;
        }
    }
    bool AtChar(char16_t c) const { return fPos < fText.size() && fText[fPos].unicode() == c; }
    void Expect(char16_t c, const char *what);
    void Enter();
    void ReadLiteral(QStringView word);
    bool SkipDigits();
    QStringView ReadNumber();
    int HexDigit();
    void ReadString(TToken &token);

    QStringView fText;
    qsizetype fPos = 0;
    int fDepth = 0;
};

// One JSON value, nothing but white space around it. Raw control characters inside strings are
// accepted, as older files hold them. Raises EError naming the position of the fault.
TValue Parse(QStringView text);

// Appends s as a JSON string: '"', '\' and '/' after a backslash, \b \t \n \f \r, other control
// characters as \u00xx, everything else as itself.
void AppendString(QString &out, QStringView s);

} // namespace Tarn::Json

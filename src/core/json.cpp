/*
 * Reads JSON in one forward pass over a string view, and writes JSON strings. Parse runs one
 * ReadValue and then End; ReadValue builds a tree, while ReadToken gives views and only steps
 * through arrays and objects. Both walk a container alike: begin it, then call NextMember or
 * NextItem, with first true once, until it returns false. Position and depth are the reader's only
 * moving state, so a member's value must be read before the next member is asked for. The JSON
 * text must outlive the reader and the views into it.
 */
#include "core/json.h"

#include "core/error.h"

#include <utility>

namespace Tarn::Json {

QString TValue::ValueText() const
{
    switch (Kind) {
    case TKind::Null:
        return QStringLiteral("null");
    case TKind::False:
        return QStringLiteral("false");
    case TKind::True:
        return QStringLiteral("true");
    case TKind::Number:
    case TKind::String:
        return Text;
    case TKind::Array:
    case TKind::Object:
        break;
    }
    return {};
}

QString TToken::ValueText() const
{
    // A string with an escape decodes to at least one code unit, so a null Decoded means that Text
    // views the JSON text and has to be copied.
    return Decoded.isNull() ? Text.toString() : Decoded;
}

namespace {
// Deeper texts are refused rather than risking the stack; the program's own trees stay far below.
constexpr int MaxDepth = 512;
} // namespace

void TReader::Fail(const char *what) const
{
    Fail(QString::fromLatin1(what));
}

void TReader::Fail(const QString &what) const
{
    // Positions count UTF-16 code units from 1, so a fault at the very first character is reported
    // as position 1.
    throw EError(QStringLiteral("Invalid JSON at position %1: %2").arg(fPos + 1).arg(what));
}

void TReader::Expect(char16_t c, const char *what)
{
    SkipSpace();
    if (!AtChar(c)) {
        Fail(what);
    }
    ++fPos;
}

QChar TReader::Peek()
{
    SkipSpace();
    return fPos < fText.size() ? fText[fPos] : QChar(u'\0');
}

void TReader::End()
{
    SkipSpace();
    if (fPos < fText.size()) {
        Fail("unexpected text after the value");
    }
}

void TReader::Enter()
{
    // fDepth counts the containers open now; NextMember and NextItem lower it at the closing
    // bracket. 512 open levels pass, the 513th is refused.
    if (++fDepth > MaxDepth) {
        Fail("nested too deeply");
    }
}

void TReader::BeginObject()
{
    Expect(u'{', "an object is expected");
    Enter();
}

void TReader::BeginArray()
{
    Expect(u'[', "an array is expected");
    Enter();
}

bool TReader::NextMember(TToken &name, bool first)
{
    SkipSpace();
    if (AtChar(u'}')) {
        ++fPos;
        --fDepth;
        return false;
    }
    if (!first) {
        Expect(u',', "expected ',' or '}'");
        SkipSpace();
    }
    // The closing brace is looked for only before the comma, so the trailing comma in {"a":1,}
    // ends up here and is refused.
    if (!AtChar(u'"')) {
        Fail("expected a member name");
    }
    ReadString(name);
    Expect(u':', "expected ':'");
    return true;
}

bool TReader::NextItem(bool first)
{
    SkipSpace();
    if (AtChar(u']')) {
        ++fPos;
        --fDepth;
        return false;
    }
    if (!first) {
        // A trailing comma passes at this point: for [1,] the call returns true, and reading the
        // next item then fails on the bracket with "invalid value".
        Expect(u',', "expected ',' or ']'");
    }
    return true;
}

TValue TReader::ReadValue()
{
    TValue value;
    switch (Peek().unicode()) {
    case u'{': {
        value.Kind = TKind::Object;
        BeginObject();
        TToken name;
        for (bool first = true; NextMember(name, first); first = false) {
            // One name and one item are added per round, which keeps the two lists parallel; a
            // repeated name is simply added again. ReadValue calls itself once per nesting level,
            // so the limit in Enter also bounds the stack.
            value.Names.push_back(name.ValueText());
            value.Items.push_back(ReadValue());
        }
        return value;
    }
    case u'[':
        value.Kind = TKind::Array;
        BeginArray();
        for (bool first = true; NextItem(first); first = false) {
            value.Items.push_back(ReadValue());
        }
        return value;
    default:
        break;
    }
    // Only scalars get this far. Their text is copied, because a TValue must not depend on the
    // JSON text or on the token.
    const TToken token = ReadToken();
    value.Kind = token.Kind;
    if (token.Kind == TKind::String || token.Kind == TKind::Number) {
        value.Text = token.ValueText();
    }
    return value;
}

TToken TReader::ReadToken()
{
    TToken token;
    switch (Peek().unicode()) {
    case u'{': {
        token.Kind = TKind::Object;
        BeginObject();
        TToken name;
        for (bool first = true; NextMember(name, first); first = false) {
            // The result is dropped, but the call still checks the syntax of the skipped value and
            // moves the position past it.
            ReadToken();
        }
        return token;
    }
    case u'[':
        token.Kind = TKind::Array;
        BeginArray();
        for (bool first = true; NextItem(first); first = false) {
            ReadToken();
        }
        return token;
    case u'"':
        ReadString(token);
        return token;
    case u't':
        token.Kind = TKind::True;
        break;
    case u'f':
        token.Kind = TKind::False;
        break;
    case u'n':
        token.Kind = TKind::Null;
        break;
    case u'\0':
        // Peek gives '\0' both at the end of the text and for a real NUL character; the latter
        // goes on to ReadNumber, which refuses it.
        if (fPos >= fText.size()) {
            Fail("a value is missing");
        }
        [[fallthrough]];
    default:
        token.Kind = TKind::Number;
        token.Text = ReadNumber();
        return token;
    }
    const qsizetype start = fPos;
    // So far only the first letter is known; ReadLiteral compares the whole word. What follows the
    // word is left to the next call, so "truex" fails there.
    ReadLiteral(token.Kind == TKind::True ? u"true" : token.Kind == TKind::False ? u"false" : u"null");
    token.Text = fText.sliced(start, fPos - start);
    return token;
}

void TReader::ReadLiteral(QStringView word)
{
    if (!fText.sliced(fPos).startsWith(word)) {
        Fail("unknown literal");
    }
    fPos += word.size();
}

bool TReader::SkipDigits()
{
    const qsizetype start = fPos;
    while (fPos < fText.size() && fText[fPos] >= u'0' && fText[fPos] <= u'9') {
        ++fPos;
    }
    return fPos > start;
}

QStringView TReader::ReadNumber()
{
    const qsizetype start = fPos;
    if (AtChar(u'-')) {
        ++fPos;
    }
    // A leading zero stands alone: of 012 only the 0 is taken, and the caller then fails on the 1
    // where it expects a comma, a closing bracket or the end.
    if (AtChar(u'0')) {
        ++fPos;
    } else if (!SkipDigits()) {
        Fail("invalid value");
    }
    if (AtChar(u'.')) {
        ++fPos;
        if (!SkipDigits()) {
            Fail("digits must follow the decimal point");
        }
    }
    if (AtChar(u'e') || AtChar(u'E')) {
        ++fPos;
        if (AtChar(u'+') || AtChar(u'-')) {
            ++fPos;
        }
        if (!SkipDigits()) {
            Fail("digits must follow the exponent");
        }
    }
    // The number is never converted, so its digits and notation reach the caller exactly as
    // written.
    return fText.sliced(start, fPos - start);
}

int TReader::HexDigit()
{
    if (fPos >= fText.size()) {
        Fail("incomplete \\u escape");
    }
    const char16_t c = fText[fPos++].unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    // Steps back onto the offending character so that the error names its position.
    --fPos;
    Fail("invalid \\u escape");
}

// The position must be on the opening quotation mark, which both callers have checked. A string
// without escapes returns early as a view; otherwise the text is gathered in a decoded copy.
void TReader::ReadString(TToken &token)
{
    token.Kind = TKind::String;
    ++fPos; // the opening quotation mark
    const qsizetype start = fPos;
    // Most strings hold no escape: they stay a view into the text.
    const char16_t *const text = fText.utf16();
    const qsizetype size = fText.size();
    qsizetype pos = fPos;
    while (pos < size && text[pos] != u'"' && text[pos] != u'\\') {
        ++pos;
    }
    fPos = pos;
    if (AtChar(u'"')) {
        // The length is computed from the position before the increment, so the view leaves out
        // the closing quotation mark while the reader moves past it.
        token.Text = fText.sliced(start, fPos++ - start);
        // Callers reuse one token for all names of an object. A decoded name left over from an
        // earlier member would otherwise be returned by ValueText.
        token.Decoded = QString();
        return;
    }
    QString result = fText.sliced(start, fPos - start).toString();
    // Plain characters are appended in runs: runStart marks the first one not yet copied, and each
    // escape or the closing mark flushes the run before it.
    qsizetype runStart = fPos;
    for (;;) {
        if (fPos >= fText.size()) {
            Fail("unterminated string");
        }
        const char16_t c = fText[fPos].unicode();
        if (c == u'"') {
            result.append(fText.sliced(runStart, fPos - runStart));
            ++fPos;
            token.Decoded = std::move(result);
            // Must follow the move, since the view points into the token's own copy.
            token.Text = token.Decoded;
            return;
        }
        if (c != u'\\') {
            ++fPos;
            continue;
        }
        result.append(fText.sliced(runStart, fPos - runStart));
        ++fPos;
        if (fPos >= fText.size()) {
            Fail("unterminated string");
        }
        const char16_t escaped = fText[fPos++].unicode();
        switch (escaped) {
        case u'"':
        case u'\\':
        case u'/':
            result.append(QChar(escaped));
            break;
        case u'b':
            result.append(u'\b');
            break;
        case u'f':
            result.append(u'\f');
            break;
        case u'n':
            result.append(u'\n');
            break;
        case u'r':
            result.append(u'\r');
            break;
        case u't':
            result.append(u'\t');
            break;
        case u'u': {
            int code = 0;
            for (int i = 0; i < 4; ++i) {
                code = code * 16 + HexDigit();
            }
            // Surrogates pass through as code units, paired or not: the text stays UTF-16 as given.
            result.append(QChar(char16_t(code)));
            break;
        }
        default:
            --fPos;
            Fail("invalid escape");
        }
        runStart = fPos;
    }
}

TValue Parse(QStringView text)
{
    TReader reader(text);
    TValue value = reader.ReadValue();
    // Without this check, text after the first value would be ignored; "1 2" fails here at
    // position 3.
    reader.End();
    return value;
}

void AppendString(QString &out, QStringView s)
{
    static const char hex[] = "0123456789abcdef";
    out.append(u'"');
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const char *named = nullptr;
        switch (c) {
        case u'"':
            named = "\\\"";
            break;
        case u'\\':
            named = "\\\\";
            break;
        case u'/':
            named = "\\/";
            break;
        case u'\b':
            named = "\\b";
            break;
        case u'\t':
            named = "\\t";
            break;
        case u'\n':
            named = "\\n";
            break;
        case u'\f':
            named = "\\f";
            break;
        case u'\r':
            named = "\\r";
            break;
        default:
            if (c >= 0x20) {
                // Goes on with the for loop, leaving the character in the current run; only
                // characters that need an escape reach the code below the switch.
                continue;
            }
        }
        out.append(s.mid(runStart, i - runStart));
        if (named) {
            out.append(QLatin1String(named));
        } else {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(QLatin1String(escape, sizeof escape));
        }
        runStart = i + 1;
    }
    out.append(s.mid(runStart));
    out.append(u'"');
}

} // namespace Tarn::Json

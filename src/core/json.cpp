#include "core/json.h"

#include "core/error.h"

#include <utility>

namespace Tarn::Json {

const TValue *TValue::Member(QStringView name) const
{
    if (Kind != TKind::Object) {
        return nullptr;
    }
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (Names[i] == name) {
            return &Items[i];
        }
    }
    return nullptr;
}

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
    throw EError(QStringLiteral("Invalid JSON at position %1: %2").arg(fPos + 1).arg(what));
}

void TReader::SkipSpace()
{
    while (fPos < fText.size()) {
        const char16_t c = fText[fPos].unicode();
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
            return;
        }
        ++fPos;
    }
}

bool TReader::AtChar(char16_t c) const
{
    return fPos < fText.size() && fText[fPos].unicode() == c;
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

bool TReader::NextMember(QString &name, bool first)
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
    if (!AtChar(u'"')) {
        Fail("expected a member name");
    }
    name = ReadString();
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
        Expect(u',', "expected ',' or ']'");
    }
    return true;
}

TValue TReader::ReadValue()
{
    switch (Peek().unicode()) {
    case u'{': {
        TValue value;
        value.Kind = TKind::Object;
        BeginObject();
        QString name;
        for (bool first = true; NextMember(name, first); first = false) {
            value.Names.push_back(std::move(name));
            value.Items.push_back(ReadValue());
        }
        return value;
    }
    case u'[': {
        TValue value;
        value.Kind = TKind::Array;
        BeginArray();
        for (bool first = true; NextItem(first); first = false) {
            value.Items.push_back(ReadValue());
        }
        return value;
    }
    case u'"': {
        TValue value;
        value.Kind = TKind::String;
        value.Text = ReadString();
        return value;
    }
    case u't':
        return ReadLiteral(u"true", TKind::True);
    case u'f':
        return ReadLiteral(u"false", TKind::False);
    case u'n':
        return ReadLiteral(u"null", TKind::Null);
    case u'\0':
        if (fPos >= fText.size()) {
            Fail("a value is missing");
        }
        break;
    default:
        break;
    }
    return ReadNumber();
}

TValue TReader::ReadLiteral(QStringView word, TKind kind)
{
    if (!fText.mid(fPos).startsWith(word)) {
        Fail("unknown literal");
    }
    fPos += word.size();
    TValue value;
    value.Kind = kind;
    return value;
}

bool TReader::SkipDigits()
{
    const qsizetype start = fPos;
    while (fPos < fText.size() && fText[fPos] >= u'0' && fText[fPos] <= u'9') {
        ++fPos;
    }
    return fPos > start;
}

TValue TReader::ReadNumber()
{
    const qsizetype start = fPos;
    if (AtChar(u'-')) {
        ++fPos;
    }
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
    TValue value;
    value.Kind = TKind::Number;
    value.Text = fText.mid(start, fPos - start).toString();
    return value;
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
    --fPos;
    Fail("invalid \\u escape");
}

QString TReader::ReadString()
{
    ++fPos; // the opening quotation mark
    const qsizetype start = fPos;
    // Most strings hold no escape: they are copied once.
    while (fPos < fText.size() && fText[fPos] != u'"' && fText[fPos] != u'\\') {
        ++fPos;
    }
    if (AtChar(u'"')) {
        return fText.mid(start, fPos++ - start).toString();
    }
    QString result = fText.mid(start, fPos - start).toString();
    qsizetype runStart = fPos;
    for (;;) {
        if (fPos >= fText.size()) {
            Fail("unterminated string");
        }
        const char16_t c = fText[fPos].unicode();
        if (c == u'"') {
            result.append(fText.mid(runStart, fPos - runStart));
            ++fPos;
            return result;
        }
        if (c != u'\\') {
            ++fPos;
            continue;
        }
        result.append(fText.mid(runStart, fPos - runStart));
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

#include "core/json.h"

#include "core/error.h"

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

class TReader
{
public:
    explicit TReader(QStringView text) : fText(text) {}

    TValue ReadDocument()
    {
        TValue value = ReadValue(0);
        SkipSpace();
        if (fPos < fText.size()) {
            Fail("unexpected text after the value");
        }
        return value;
    }

private:
    [[noreturn]] void Fail(const char *what) const
    {
        throw EError(
            QStringLiteral("Invalid JSON at position %1: %2").arg(fPos + 1).arg(QLatin1String(what)));
    }

    void SkipSpace()
    {
        while (fPos < fText.size()) {
            const char16_t c = fText[fPos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                return;
            }
            ++fPos;
        }
    }

    bool AtChar(char16_t c) const { return fPos < fText.size() && fText[fPos].unicode() == c; }

    void Expect(char16_t c, const char *what)
    {
        if (!AtChar(c)) {
            Fail(what);
        }
        ++fPos;
    }

    TValue ReadValue(int depth)
    {
        SkipSpace();
        if (fPos >= fText.size()) {
            Fail("a value is missing");
        }
        switch (fText[fPos].unicode()) {
        case u'{':
            return ReadObject(depth + 1);
        case u'[':
            return ReadArray(depth + 1);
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
        default:
            return ReadNumber();
        }
    }

    TValue ReadLiteral(QStringView word, TKind kind)
    {
        if (!fText.mid(fPos).startsWith(word)) {
            Fail("unknown literal");
        }
        fPos += word.size();
        TValue value;
        value.Kind = kind;
        return value;
    }

    bool SkipDigits()
    {
        const qsizetype start = fPos;
        while (fPos < fText.size() && fText[fPos] >= u'0' && fText[fPos] <= u'9') {
            ++fPos;
        }
        return fPos > start;
    }

    TValue ReadNumber()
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

    int HexDigit()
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

    QString ReadString()
    {
        ++fPos; // the opening quotation mark
        QString result;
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

    void CheckDepth(int depth) const
    {
        if (depth > MaxDepth) {
            Fail("nested too deeply");
        }
    }

    TValue ReadArray(int depth)
    {
        CheckDepth(depth);
        ++fPos;
        TValue value;
        value.Kind = TKind::Array;
        SkipSpace();
        if (AtChar(u']')) {
            ++fPos;
            return value;
        }
        for (;;) {
            value.Items.push_back(ReadValue(depth));
            SkipSpace();
            if (AtChar(u']')) {
                ++fPos;
                return value;
            }
            Expect(u',', "expected ',' or ']'");
        }
    }

    TValue ReadObject(int depth)
    {
        CheckDepth(depth);
        ++fPos;
        TValue value;
        value.Kind = TKind::Object;
        SkipSpace();
        if (AtChar(u'}')) {
            ++fPos;
            return value;
        }
        for (;;) {
            SkipSpace();
            if (!AtChar(u'"')) {
                Fail("expected a member name");
            }
            value.Names.push_back(ReadString());
            SkipSpace();
            Expect(u':', "expected ':'");
            value.Items.push_back(ReadValue(depth));
            SkipSpace();
            if (AtChar(u'}')) {
                ++fPos;
                return value;
            }
            Expect(u',', "expected ',' or '}'");
        }
    }

    QStringView fText;
    qsizetype fPos = 0;
};

} // namespace

TValue Parse(QStringView text)
{
    return TReader(text).ReadDocument();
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

#include "api/webgates.h"

#include "core/strutilsex.h"

namespace Tarn::API {

namespace {

bool IsPanelHost(const QStringList &panelHosts, const QString &port, const QString &host)
{
    for (const QString &name : panelHosts) {
        if (host.compare(name, Qt::CaseInsensitive) == 0 ||
            host.compare(name + QLatin1Char(':') + port, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

char16_t AsciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The text's UTF-8 bytes in lower case; ASCII, which every token is, without Qt's case tables.
QByteArray LowerUtf8(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) {
            return text.toLower().toUtf8();
        }
        out[i] = char(AsciiLower(c));
    }
    return bytes;
}

// Whether Qt's case-blind search finds the same matches of token as the program's upper-casing does:
// the token is ASCII and has no I, K or S, the only ASCII letters that a character outside ASCII has as
// its upper case (dotless i, long s) or its case folding (Kelvin sign, long s).
bool FoldsLikeUpperCase(const QString &token)
{
    for (const QChar c : token) {
        const char16_t lower = AsciiLower(c.unicode());
        if (c.unicode() >= 0x80 || lower == u'i' || lower == u'k' || lower == u's') {
            return false;
        }
    }
    return true;
}

} // namespace

bool TokenMatches(const QString &piece, const QString &token)
{
    const QByteArray given = LowerUtf8(piece);
    const QByteArray wanted = LowerUtf8(token);
    unsigned difference = given.size() == wanted.size() ? 0u : 1u;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const char other = i < given.size() ? given.at(i) : '\0';
        difference |= static_cast<unsigned char>(other ^ wanted.at(i));
    }
    return difference == 0 && !wanted.isEmpty();
}

QString MaskToken(const QString &text, const QString &token)
{
    if (token.isEmpty()) {
        return text;
    }
    const QString mask = QStringLiteral("***");
    if (!FoldsLikeUpperCase(token)) {
        return StrUtilsEx::Replace(text, token, mask, StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
    }
    // Every generated token: searched in place, with no upper-cased copy of the text.
    QString masked = text;
    masked.replace(token, mask, Qt::CaseInsensitive);
    return masked;
}

QStringList PanelHosts(const QString &apiDomain, const QString &apiIp)
{
    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("[::1]")};
    if (!apiDomain.isEmpty()) {
        hosts << apiDomain << apiDomain + QStringLiteral(".local");
    }
    if (!apiIp.isEmpty()) {
        hosts << (apiIp.contains(QLatin1Char(':')) ? QLatin1Char('[') + apiIp + QLatin1Char(']') : apiIp);
    }
    return hosts;
}

bool JsonListAllowed(const QStringList &panelHosts, const QString &port, const QString &host, bool hasOrigin,
                     const QString &origin)
{
    if (!IsPanelHost(panelHosts, port, host)) {
        return false;
    }
    if (!hasOrigin) {
        return true;
    }
    const QString scheme = QStringLiteral("http://");
    return origin.startsWith(scheme, Qt::CaseInsensitive) &&
           IsPanelHost(panelHosts, port, origin.mid(scheme.size()));
}

} // namespace Tarn::API

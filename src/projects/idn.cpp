#include "projects/idn.h"

#include "core/error.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace Tarn::Projects {

namespace {

const QLatin1String AcePrefix("xn--");
constexpr qsizetype MaxLabel = 63;

// The ASCII form of one label; none when it has none. The ASCII form of an ACE label is the label
// itself, accepted only when its Unicode form encodes back to it: a label that decodes to a text whose
// own encoding differs names no host.
std::optional<QString> AsciiLabel(const QString &label)
{
    if (label.startsWith(AcePrefix, Qt::CaseInsensitive)) {
        for (const QChar c : label) {
            if (c.unicode() >= 0x80)
                return std::nullopt;
        }
        const QString decoded = QUrl::fromAce(label.toLatin1(), QUrl::IgnoreIDNWhitelist);
        const QByteArray encoded = QUrl::toAce(decoded, QUrl::IgnoreIDNWhitelist);
        if (label.size() > MaxLabel || label.compare(decoded, Qt::CaseInsensitive) == 0 ||
            label.compare(QLatin1String(encoded), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        return label.toLower();
    }
    const QString encoded = QString::fromLatin1(QUrl::toAce(label, QUrl::IgnoreIDNWhitelist));
    if (encoded.isEmpty())
        return std::nullopt;
    // A label that only maps to the prefix (full-width letters) must decode like any other ACE label.
    return encoded.startsWith(AcePrefix) ? AsciiLabel(encoded) : encoded;
}

// Each label of host converted on its own; a final dot (the root) stays. Raises EError naming host and
// the direction when a label cannot be converted.
template <typename Convert> QString EachLabel(const QString &host, const char *direction, Convert convert)
{
    QStringList labels = host.split(u'.');
    const bool rooted = labels.size() > 1 && labels.last().isEmpty();
    if (rooted)
        labels.removeLast();
    for (QString &label : labels) {
        const std::optional<QString> converted = AsciiLabel(label);
        if (!converted)
            throw EError(
                QStringLiteral("The host name \"%1\" cannot be %2").arg(host, QLatin1String(direction)));
        label = convert(*converted);
    }
    return labels.join(u'.') + (rooted ? QStringLiteral(".") : QString());
}

} // namespace

QString PunnyCodeToIDN(const QString &host)
{
    return EachLabel(host, "decoded", [](const QString &ascii) {
        return QUrl::fromAce(ascii.toLatin1(), QUrl::IgnoreIDNWhitelist);
    });
}

QString IDNToPunnyCode(const QString &host)
{
    return EachLabel(host, "encoded", [](const QString &ascii) { return ascii; });
}

QString ConvertHostName(const QString &name)
{
    try {
        return name.contains(AcePrefix, Qt::CaseInsensitive) ? PunnyCodeToIDN(name) : IDNToPunnyCode(name);
    } catch (const EError &) {
        return QString();
    }
}

} // namespace Tarn::Projects

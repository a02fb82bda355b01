/*
 * Converts between the texts of edits and memos and the values kept in a TAssoc, without touching
 * a widget. On saving, the text is split and trimmed and its entries added to a tree the caller
 * supplies; for display, EnvironmentLines turns such a tree into aligned lines that
 * ParseTextToArray can read back. No state passes between calls.
 */
#include "windows/settingstext.h"

#include "core/ansistr.h"
#include "core/assocarrays.h"

#include <QCollator>
#include <QRegularExpression>
#include <algorithm>

namespace Tarn::SettingsText {

void AddKeySetItems(TAssoc &set, const QStringList &pieces)
{
    for (const QString &piece : pieces) {
        const QString item = Trim(piece);
        // Testing the set itself also drops keys that were in it before this call.
        if (!item.isEmpty() && !set.IsSet(item)) {
            set.Add(item);
        }
    }
}

void ParseTextToArray(TAssoc &map, const QString &Text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : Text.split(lineBreak)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString name = AnsiUpperCase(Trim(QStringView(line).left(equals)));
        if (!map.IsSet(name)) {
            map.Add(name, Trim(QStringView(line).mid(equals + 1)));
        }
    }
}

QString PadRight(const QString &S, qsizetype Len)
{
    return S.size() < Len ? S + QString(Len - S.size(), u' ') : S;
}

QStringList EnvironmentLines(const TAssoc &map)
{
    QList<std::pair<QString, QString>> pairs;
    qsizetype width = 0;
    // The width has to be known before the first line can be padded, hence the separate pass.
    for (const AssocArrays::TAssocEntry &entry : map.All()) {
        pairs.append({entry.Key.ToString(), entry.Value->Val().ToString()});
        width = std::max(width, pairs.back().first.size());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(pairs.begin(), pairs.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.first, b.first) < 0;
    });
    QStringList lines;
    for (const auto &[name, value] : pairs) {
        lines.append(PadRight(name, width) + QStringLiteral(" = ") + value);
    }
    return lines;
}

QString PortText(const QString &text, int fallback)
{
    bool ok = false;
    const int port = Trim(text).toInt(&ok, 10);
    // The flag decides, not the number: "0" stays "0", while a failed conversion, which also
    // yields 0, gives the fallback.
    return QString::number(ok ? port : fallback);
}

} // namespace Tarn::SettingsText

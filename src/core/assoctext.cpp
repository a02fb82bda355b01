/*
 * Turns an associative tree into text, either as one joined line of its keys or as an indented
 * dump with a line per node. Dump starts the recursion and AppendDump walks depth first, with
 * every level appending to the same string. The level text carries the indentation, and an empty
 * one marks the root call, whose entries get no branch marks.
 */
#include "core/assocarrays.h"

#include <QStringList>
#include <algorithm>

namespace Tarn::AssocArrays {

QString TAssoc::ToText(const QString &Separator) const
{
    QStringList texts;
    for (const Variant &key : AscKeys()) {
        texts.append(key.ToString());
    }
    return texts.join(Separator);
}

void TAssoc::AppendDump(QString &out, bool showTypes, const QString &level) const
{
    const TAssocKeys keys = AscKeys();
    // The widest key among these siblings sets the column, so their values line up; other levels
    // measure their own.
    qsizetype width = 1;
    for (const Variant &key : keys) {
        width = std::max(width, key.ToString().size());
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Variant &key = keys[i];
        const TAssoc &child = *Find(key.ToString());
        const bool isLast = i == keys.size() - 1;
        out.append(QLatin1String("\r\n"));
        out.append(level);
        if (!level.isEmpty()) {
            out.append(isLast ? QStringLiteral("\u2514\u2574") : QStringLiteral("\u251C\u2574"));
        }
        if (showTypes) {
            out.append(child.Count() > 0 ? QStringLiteral("[%1](").arg(child.Count()) : QStringLiteral("("));
            out.append(BasicVariantType(key));
            out.append(QLatin1String(") "));
        }
        out.append(key.ToString().leftJustified(width, u' '));
        const QString valueText = child.fVal.ToString();
        if (!valueText.isEmpty()) {
            if (showTypes) {
                out.append(QLatin1String(" = ("));
                out.append(BasicVariantType(child.fVal));
                out.append(QLatin1String(") "));
            } else {
                out.append(QLatin1String(" = "));
            }
            out.append(valueText);
        }
        // Below a last sibling the vertical line stops, so its children get three blanks. Children
        // of root entries also get blanks, as roots have no branch to continue.
        const QString childLevel =
            isLast || level.isEmpty() ? level + QLatin1String("   ") : level + QStringLiteral("\u2502  ");
        child.AppendDump(out, showTypes, childLevel);
    }
}

QString TAssoc::Dump(bool showTypes, const QString &level, [[maybe_unused]] bool last) const
{
    // The branch marks follow each key's own place among its siblings, so `last` changes nothing.
    QString out;
    AppendDump(out, showTypes, level);
    out.remove(QChar(u'\0'));
    return out;
}

} // namespace Tarn::AssocArrays

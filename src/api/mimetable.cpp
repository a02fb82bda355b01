/*
 * Turns a text file of "ext=type" lines into a hash and looks file names up in it. Load builds a
 * fresh hash and hands it to fTypes as its last step, so a file that cannot be opened leaves the
 * earlier table in use.
 */
#include "api/mimetable.h"

#include <QFile>
#include <QFileInfo>

namespace Tarn::API {

QString TMimeTable::Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.errorString();
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    QHash<QString, QString> types;
    for (const QString &rawLine : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        // Files with CRLF line ends would otherwise leave a carriage return at the end of each
        // type.
        const QString line = rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        QString extension = line.left(equals).toLower();
        const QString type = line.mid(equals + 1).toLower();
        if (extension.isEmpty() || type.isEmpty()) {
            continue;
        }
        if (!extension.startsWith(QLatin1Char('.'))) {
            extension.prepend(QLatin1Char('.'));
        }
        if (!types.contains(extension)) {
            types.insert(extension, type);
        }
    }
    fTypes = std::move(types);
    return {};
}

QString TMimeTable::TypeOf(const QString &fileName) const
{
    // "a.tar.gz" gives the suffix "gz" and so the key ".gz".
    const QString suffix = QFileInfo(fileName).suffix();
    return fTypes.value(QLatin1Char('.') + suffix.toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace Tarn::API

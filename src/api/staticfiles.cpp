/*
 * Answers requests for static pages with a file from one folder, or with a 404 page.
 * ServeStaticFile passes the request path to ResolveStaticFile, which rejects bad spellings
 * through IsSafeRelative and then checks where the path really leads on disk. The content type
 * comes from TMimeTable, whose Load has to run first: with an empty table all files go out as
 * "application/octet-stream".
 */
#include "api/staticfiles.h"

#include "api/webreply.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <httplib.h>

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
        const QString line = rawLine.endsWith(QLatin1Char('\r')) ? rawLine.chopped(1) : rawLine;
        // The first "=" divides the line, so a later one stays in the type. Blanks around it are
        // not trimmed and become part of the key or the type.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        QString extension = line.left(equals).toLower();
        const QString type = line.mid(equals + 1).toLower();
        // Tested before the point is added, since afterwards an empty extension would look like
        // ".".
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
    const QString suffix = QFileInfo(fileName).suffix();
    return fTypes.value(QLatin1Char('.') + suffix.toLower(), QStringLiteral("application/octet-stream"));
}

namespace {

bool IsTextType(const QString &type)
{
    // The match is on the whole type, so one that already carries parameters, such as "text/html;
    // charset=x", is not in the set and gets no second charset.
    static const QSet<QString> types{
        QStringLiteral("application/json"),
        QStringLiteral("application/xml"),
        QStringLiteral("application/javascript"),
        QStringLiteral("application/pdf"),
        QStringLiteral("text/css"),
        QStringLiteral("text/csv"),
        QStringLiteral("text/plain"),
        QStringLiteral("text/html"),
    };
    return types.contains(type.toLower());
}

QString HttpDate(const QDateTime &time)
{
    // The C locale keeps day and month names English whatever the system language. The time must
    // be converted first, because 'GMT' is fixed text: 14:05 at UTC+2 is written as 12:05 GMT.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

bool IsSafeRelative(const QString &path)
{
    // A leading slash can still be here, as only one was removed: "//x" arrives as "/x". The colon
    // test catches drive prefixes such as "C:".
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)) ||
        (path.size() >= 2 && path.at(1) == QLatin1Char(':'))) {
        return false;
    }
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        // Whole segments are compared, so "a/../b" is refused while a name like "a..b" passes.
        if (segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

} // namespace

QString ResolveStaticFile(const QString &publicHtml, const QString &document)
{
    QString relative = document.mid(1);
    // Only the bare "/" is given a default page; a path to a subfolder ends at the isFile test
    // below.
    if (relative.isEmpty()) {
        relative = QStringLiteral("index.html");
    }
    if (!IsSafeRelative(relative)) {
        return {};
    }
    const QFileInfo info(publicHtml + QLatin1Char('/') + relative);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist, and has links resolved. The
    // slash after publicHtml matters: without it a sibling folder such as "public_html2" would
    // match the prefix. publicHtml must itself be canonical for the comparison to hold.
    if (canonical.isEmpty() || !canonical.startsWith(publicHtml + QLatin1Char('/')) ||
        !QFileInfo(canonical).isFile()) {
        return {};
    }
    return canonical;
}

void ServeStaticFile(const QString &publicHtml, const TMimeTable &mime, const QString &document,
                     httplib::Response &res)
{
    if (document.startsWith(QLatin1Char('/'))) {
        res.set_header("Cache-Control", document.size() == 1 ? "no-cache" : "max-age=86400");
        const QString path = ResolveStaticFile(publicHtml, document);
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // readAll returns whatever it got before an error, so this test keeps a partly read
            // file from being sent as complete.
            if (file.error() == QFileDevice::NoError) {
                QString type = mime.TypeOf(path);
                if (IsTextType(type)) {
                    type += QStringLiteral("; charset=utf-8");
                }
                res.status = 200;
                res.set_header("Last-Modified", HttpDate(QFileInfo(path).lastModified()).toStdString());
                res.set_content(bytes.toStdString(), type.toStdString());
                return;
            }
        }
    }
    // Reached for a path without a leading slash, one that does not resolve, and a file that
    // cannot be opened or fully read.
    res.status = 404;
    res.set_content("<html><body><b>404 NOT FOUND</b></body></html>", "text/html");
}

} // namespace Tarn::API

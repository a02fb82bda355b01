#include "api/staticfiles.h"

#include "api/mimetable.h"
#include "api/webreply.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTimeZone>
#include <httplib.h>

namespace Tarn::API {

namespace {

bool IsTextType(const QString &type)
{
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
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

bool IsSafeRelative(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)) ||
        (path.size() >= 2 && path.at(1) == QLatin1Char(':'))) {
        return false;
    }
    for (const QString &segment : path.split(QLatin1Char('/'))) {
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
    if (relative.isEmpty()) {
        relative = QStringLiteral("index.html");
    }
    if (!IsSafeRelative(relative)) {
        return {};
    }
    const QFileInfo info(publicHtml + QLatin1Char('/') + relative);
    const QString canonical = info.canonicalFilePath();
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
    res.status = 404;
    res.set_content("<html><body><b>404 NOT FOUND</b></body></html>", "text/html");
}

} // namespace Tarn::API

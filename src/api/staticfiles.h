#pragma once

// The static pages of system/public_html and their MIME table. Nothing outside that folder is ever
// served: the path is decoded, checked segment by segment and resolved to its canonical form, links
// included.

#include <QHash>
#include <QString>

namespace httplib {
struct Response;
}

namespace Tarn::API {

// The MIME table of the static pages, read from system/mime.types: one "ext=type" entry a line.
class TMimeTable
{
public:
    // Replaces the table by the file's entries; returns "" or the reason the file could not be read.
    // Extensions and types are kept in lower case, the extension with its point; lines without "=" or
    // with an empty side are skipped; the first line of an extension wins.
    QString Load(const QString &path);
    // The type of the file name's last extension; "application/octet-stream" when the table has none.
    QString TypeOf(const QString &fileName) const;

private:
    QHash<QString, QString> fTypes;
};

// Answers a GET or HEAD for document, the percent-decoded request path, from publicHtml (canonical).
void ServeStaticFile(const QString &publicHtml, const TMimeTable &mime, const QString &document,
                     httplib::Response &res);

// The file under publicHtml that document names, or "" when it names none or leaves the folder.
QString ResolveStaticFile(const QString &publicHtml, const QString &document);

} // namespace Tarn::API

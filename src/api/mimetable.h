#pragma once

// The MIME table of the static pages, read from system/mime.types: one "ext=type" entry a line.

#include <QHash>
#include <QString>

namespace Tarn::API {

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

} // namespace Tarn::API

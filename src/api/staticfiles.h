#pragma once

// The static pages of system/public_html. Nothing outside that folder is ever served: the path is
// decoded, checked segment by segment and resolved to its canonical form, links included.

#include <QString>

namespace httplib {
struct Response;
}

namespace Tarn::API {

class TMimeTable;

// Answers a GET or HEAD for document, the percent-decoded request path, from publicHtml (canonical).
void ServeStaticFile(const QString &publicHtml, const TMimeTable &mime, const QString &document,
                     httplib::Response &res);

// The file under publicHtml that document names, or "" when it names none or leaves the folder.
QString ResolveStaticFile(const QString &publicHtml, const QString &document);

} // namespace Tarn::API

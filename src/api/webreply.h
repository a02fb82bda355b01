#pragma once

// The bodies the API answers with: the server's default page, and the text and JSON replies built
// from a finished command entry (on the main thread, in the step that found it finished).

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <string>

namespace httplib {
struct Response;
}

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::API {

// "<HTML><BODY><B>" + status + " " + reason + "</B></BODY></HTML>".
std::string DefaultPage(int status);

// The parts one after another in UTF-8, with contentType.
void SetBody(httplib::Response &res, std::initializer_list<QStringView> parts, const char *contentType);

// 500 with the framed error block, 200 with the result, or 400 with an empty line. uri is the request
// path as sent; its token part is left out of the block's command line.
void BuildTextReply(AssocArrays::TAssoc &entry, const QString &uri, const QString &moduleName,
                    httplib::Response &res);

// 200 with the entry's JSON result, the token written as "***".
void BuildJsonReply(AssocArrays::TAssoc &entry, httplib::Response &res);

} // namespace Tarn::API

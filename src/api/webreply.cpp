/*
 * Turns a finished entry into the body, status and content type of an HTTP response.
 * BuildTextReply frames either the entry's result or a coloured error block in line breaks, while
 * BuildJsonReply sends the result with the token masked. Both hand their text to SetBody as a list
 * of pieces, which it encodes to UTF-8 straight into the response. DefaultPage stands apart and
 * makes a small HTML page from a status code.
 */
#include "api/webreply.h"

#include "api/webgates.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/strutilsex.h"
#include "runtime/lang.h"

#include <QByteArray>
#include <algorithm>
#include <httplib.h>
#include <utility>

namespace Tarn::API {

namespace {

const char *ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method not allowed";
    // Statuses of the library's own replies, in its words.
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "";
    }
}

QString CommandLineOf(const QString &uri)
{
    // The prefix is removed together with the token, so the command shown in the error block does
    // not carry it: the prefix followed by "a/b" becomes "cvn a b".
    const QString prefix = QStringLiteral("/api/cmd/") + api_hash.toLower() + QLatin1Char('/');
    const QString verb =
        StrUtilsEx::Replace(uri, prefix, QString(), StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
    return QStringLiteral("cvn ") + QString(verb).replace(QLatin1Char('/'), QLatin1Char(' '));
}

QString ErrorBlock(TAssoc &entry, const QString &uri, const QString &moduleName)
{
    const QString esc(QChar(27));
    const QString crlf = QStringLiteral("\r\n");
    // The flag changes only the colour and the title; BuildTextReply answers 500 for a warning
    // too.
    QString block = entry["error_not_defect"].Val().ToBool() ? esc + QStringLiteral("[93m") + Lang("warning")
                                                             : esc + QStringLiteral("[91m") + Lang("error");
    block += crlf + QString(52, QChar(0x2500)) + crlf;
    block += Lang("command") + QStringLiteral(": ") + CommandLineOf(uri);
    const auto addLine = [&](const char *label, const QString &value) {
        if (!value.isEmpty()) {
            block += crlf + Lang(label) + QStringLiteral(": ") + value;
        }
    };
    addLine("module", moduleName);
    addLine("object", entry["error_object"].Val().ToString());
    const quint64 exitCode = entry["error_exit_code"].Val().ToUInt64();
    // An exit code of 259 gets no line, but 0 does, since its text "0" is not empty and addLine
    // skips only empty values.
    if (exitCode != 259) {
        addLine("exit_code", QString::number(exitCode));
    }
    addLine("reason", entry["error_msg"].Val().ToString());
    addLine("message", entry["error_description"].Val().ToString());
    return block + esc + QStringLiteral("[0m");
}

} // namespace

std::string DefaultPage(int status)
{
    // A status that ReasonPhrase does not know leaves just the number and a space in the page.
    return "<HTML><BODY><B>" + std::to_string(status) + " " + ReasonPhrase(status) + "</B></BODY></HTML>";
}

// The parts are views, so their strings must live until the call returns; temporaries made in the
// argument list do.
void SetBody(httplib::Response &res, std::initializer_list<QStringView> parts, const char *contentType)
{
    qsizetype length = 0;
    for (const QStringView part : parts) {
        length += part.size();
    }
    // Encoded a piece at a time into the body itself: a table of a hundred thousand domains, framed and
    // then encoded whole, was held twice more beside the reply. The room is the most UTF-8 can take;
    // what the text does not fill is never touched.
    std::string body;
    // One UTF-16 unit takes at most three bytes, and a surrogate pair takes four for its two
    // units, so the appends never outgrow this room.
    body.reserve(std::size_t(length) * 3);
    constexpr qsizetype Piece = 16384;
    for (QStringView part : parts) {
        while (!part.isEmpty()) {
            qsizetype size = std::min(Piece, part.size());
            // Encoding half a pair would lose the character. If unit 16383 of a longer part opens
            // a pair, this piece ends before it and the next one starts with it. Size is 16384
            // whenever this applies, so the loop still advances.
            if (size < part.size() && part[size - 1].isHighSurrogate()) {
                --size; // a pair is encoded whole
            }
            const QByteArray bytes = part.first(size).toUtf8();
            body.append(bytes.constData(), std::size_t(bytes.size()));
            part = part.sliced(size);
        }
    }
    res.body = std::move(body);
    // set_header adds a header beside those present, so an earlier type has to go first or the
    // reply would carry two.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", contentType);
}

void BuildTextReply(TAssoc &entry, const QString &uri, const QString &moduleName, httplib::Response &res)
{
    const QString crlf = QStringLiteral("\r\n");
    const char *plain = "text/plain; charset=utf-8";
    if (entry["error"].Val().ToBool()) {
        res.status = 500;
        SetBody(res, {crlf, ErrorBlock(entry, uri, moduleName), crlf}, plain);
        return;
    }
    // An empty result is still answered, with a lone line break, and the status stays as the
    // caller left it.
    const QString result = entry["result"].Val().ToString();
    if (!result.isEmpty()) {
        res.status = 200;
    }
    if (result.isEmpty()) {
        SetBody(res, {crlf}, plain);
    } else {
        SetBody(res, {crlf, result, crlf}, plain);
    }
}

void BuildJsonReply(TAssoc &entry, httplib::Response &res)
{
    res.status = 200;
    SetBody(res, {MaskToken(entry["result"].Val().ToString(), api_hash)}, "application/json; charset=utf-8");
}

} // namespace Tarn::API

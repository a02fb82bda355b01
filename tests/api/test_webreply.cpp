// The reply body: the parts in UTF-8 as one text would be, encoded a piece at a time.

#include "api/webreply.h"

#include <QString>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

TEST(ReplyBody, IsThePartsInUtf8WhereverAPieceEnds)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const QString mixed = QString::fromUtf8("\xC3\xA4\xE2\x94\x80");
    const QString cases[] = {
        QString(),
        QStringLiteral("plain"),
        // A pair on the boundary of a piece and right after it, and text of several pieces.
        QString(16383, u'a') + pair + QStringLiteral("b"),
        QString(16384, u'a') + pair,
        QString(40000, u'x') + mixed + QString(30000, u'y') + pair,
    };
    for (const QString &text : cases) {
        httplib::Response res;
        res.set_header("Content-Type", "text/html");
        Tarn::API::SetBody(res, {QStringLiteral("\r\n"), text, QStringLiteral("\r\n")}, "text/plain");
        const QByteArray expected = (QStringLiteral("\r\n") + text + QStringLiteral("\r\n")).toUtf8();
        EXPECT_EQ(res.body, expected.toStdString()) << text.size();
        EXPECT_EQ(res.get_header_value_count("Content-Type"), 1u);
        EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain");
    }
}

} // namespace

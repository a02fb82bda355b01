#pragma once

// Host names and what the IDN conversion makes of them, for every way a user reaches it (the converter
// window, the API's convert verb): the direction the text asks for, label by label, and the empty
// result when any label cannot be converted.

#include <QString>

namespace Tarn::Testing {

struct IdnCase
{
    const char *what;
    QString name;
    QString converted;
};

inline const IdnCase IdnCases[] = {
    {"to punycode", QStringLiteral("пример.испытание"), QStringLiteral("xn--e1afmkfd.xn--80akhbyknj4f")},
    {"to Unicode", QStringLiteral("xn--e1afmkfd.xn--80akhbyknj4f"), QStringLiteral("пример.испытание")},
    {"upper case prefix", QStringLiteral("XN--E1AFMKFD.Test"), QStringLiteral("пример.test")},
    {"upper case letters", QStringLiteral("Bücher.TEST"), QStringLiteral("xn--bcher-kva.test")},
    {"mixed towards Unicode", QStringLiteral("bücher.xn--e1afmkfd"), QStringLiteral("bücher.пример")},
    {"mixed, Unicode label in capitals", QStringLiteral("BÜCHER.xn--e1afmkfd"),
     QStringLiteral("bücher.пример")},
    {"plain ASCII", QStringLiteral("example.com"), QStringLiteral("example.com")},
    {"empty", QString(), QString()},
    {"a prefixed label that is no punycode", QStringLiteral("xn--zz"), QString()},
    {"one bad label among good ones", QStringLiteral("xn--e1afmkfd.xn--zz"), QString()},
    {"decodes to a text that encodes otherwise", QStringLiteral("xn--zzzzzzzzz-9999.test"), QString()},
    {"the bare prefix", QStringLiteral("site.xn--"), QString()},
    {"a blank inside", QStringLiteral("a b.test"), QString()},
    {"an empty label", QStringLiteral("a..test"), QString()},
    {"a 300-character label", QString(300, u'a') + QStringLiteral(".test"), QString()},
    {"a 300-character label beside a prefixed one", QString(300, u'a') + QStringLiteral(".xn--e1afmkfd"),
     QString()},
};

} // namespace Tarn::Testing

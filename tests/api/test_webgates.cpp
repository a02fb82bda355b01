// The token check of API requests, where the piece of the path must be the token in any letter case,
// whole; and the masking of the token in what the API logs and answers.

#include "api/webgates.h"

#include <gtest/gtest.h>

using Tarn::API::MaskToken;
using Tarn::API::TokenMatches;

namespace {

TEST(TokenCheck, MatchesTheWholeTokenInAnyLetterCase)
{
    const struct
    {
        QString piece;
        QString token;
        bool matches;
    } cases[] = {
        {"0123abcdef", "0123ABCDEF", true},
        {"0123AbCdEf", "0123abcdef", true},
        {"0123abcde", "0123ABCDEF", false},   // a prefix
        {"0123abcdef0", "0123ABCDEF", false}, // longer
        {"0123abcdeg", "0123ABCDEF", false},
        {"", "0123ABCDEF", false},
        {"", "", false}, // no token set: nothing passes
        {"x", "", false},
        {"0123abcdé", "0123ABCDEF", false},
        {"0123abcdéf", "0123ABCDEF", false},
        {"äbc", "ÄBC", true},
        {"Äbc", "äBC", true},
        {"äbd", "ÄBC", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TokenMatches(c.piece, c.token), c.matches)
            << c.piece.toStdString() << " against " << c.token.toStdString();
    }
}

TEST(TokenMask, EveryOccurrenceInAnyLetterCaseIsMasked)
{
    const struct
    {
        QString text;
        QString token;
        QString masked;
    } cases[] = {
        {"GET /api/cmd/0a1b2c/on HTTP/1.1", "0A1B2C", "GET /api/cmd/***/on HTTP/1.1"},
        {"0a1b2c0A1B2C-0a1B2c", "0A1B2C", "******-***"},
        {"0a1b2", "0A1B2C", "0a1b2"},
        {"0a1b2c0a1b2", "0A1B2C", "***0a1b2"},
        {"aaaa", "AA", "******"}, // left to right, never overlapping
        {"aaa", "AA", "***a"},
        {"x 0Ａ1B2C y", "0A1B2C", "x 0Ａ1B2C y"}, // a full-width letter is no ASCII one
        {"é0a1b2cé", "0A1B2C", "é***é"},
        {"", "0A1B2C", ""},
        {"text", "", "text"},
        // Letters that have an upper case outside ASCII, or none in ASCII: dotless i is an I, long s an S.
        {"ıd sid", "ID", "*** s***"},
        {"ſıd", "SID", "***"},
        {"ÄBC äbc", "äbc", "*** ***"},
        {"kK", "KK", "kK"}, // the Kelvin sign is no K
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MaskToken(c.text, c.token), c.masked)
            << c.text.toStdString() << " with " << c.token.toStdString();
    }
}

} // namespace

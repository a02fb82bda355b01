#include "catalogue/banner.h"

#include <QStringList>
#include <array>

namespace Tarn::Env {
namespace {

constexpr int NoteWidth = 34;

// Columns of the sign, counted from 1 after the comment prefix.
constexpr int SignLeft = 26;
constexpr int SignRight = 72;
constexpr int SignTextLeft = 33;
constexpr int SignBottomLeft = 31;

constexpr std::array<const char *, 6> Wordmark = {
    R"(   _____)",
    R"(  / ____|)",
    R"( | |      ___   _ __ __   __  __ _  _ __    ___)",
    R"( | |     / _ \ | '__|\ \ / / / _` || '_ \  / _ \)",
    R"( | |____| (_) || |    \ V / | (_| || | | ||  __/)",
    R"(  \_____|\___/ |_|     \_/   \__,_||_| |_| \___|)",
};

// The bird beside the sign on lines 9 to 15; its wing tip touches the sign on line 11 and its arm
// meets the bottom edge on line 15.
constexpr std::array<const char *, 7> BirdBesideSign = {
    R"(          .-.__)",
    R"(         ( o  `=>)",
    R"(         /  .-'              __/)",
    R"(        /  /                 / /)",
    R"(       /  /                 / /)",
    R"(      |  |_________________/ /)",
    R"(      |                    __/)",
};

constexpr std::array<const char *, 11> BirdBelowSign = {
    R"(       \                   /)", R"(        \      \\\        /)", R"(         \      \\\      /)",
    R"(          `.      \\\  .')",    R"(            `-.______.')",     R"(               |  |)",
    R"(               |  |)",          R"(           ____|__|_______)",  R"(      ====/____/__/======)",
    R"(              // //)",          R"(             // //)",
};

QString NoteOf(const QString &warningType)
{
    if (warningType == QLatin1String("module"))
        return QStringLiteral("next module initialization!");
    if (warningType == QLatin1String("addon"))
        return QStringLiteral("next addon initialization!");
    if (warningType == QLatin1String("program"))
        return QStringLiteral("next program initialization!");
    if (warningType == QLatin1String("hosts"))
        return QStringLiteral("the CVN updates this file!");
    return QStringLiteral("next initialization!");
}

QString CentredNote(const QString &note)
{
    const int pad = note.size() < NoteWidth ? (NoteWidth - int(note.size())) / 2 : 0;
    QString field = QString(pad, u' ') + note + QString(pad, u' ');
    if (field.size() < NoteWidth)
        field += u' ';
    return field;
}

// Text that starts in column `column` of a line whose content so far is `line`.
void PlaceAt(QString &line, int column, const QString &text)
{
    line = line.leftJustified(column - 1, u' ') + text;
}

QString SignRow(int birdRow, int textColumn, const QString &text)
{
    QString line = QString::fromLatin1(BirdBesideSign[birdRow]);
    if (!text.isEmpty())
        PlaceAt(line, textColumn, text);
    PlaceAt(line, SignRight, QStringLiteral("|"));
    return line;
}

QStringList BannerContent(const QString &warningType, bool hosts)
{
    const QString rule = u' ' + QString(83, u'-');
    const QString word = hosts ? QStringLiteral("text") : QStringLiteral("file");

    QStringList lines{rule};
    for (const char *row : Wordmark)
        lines << QString::fromLatin1(row);
    lines << QString();

    QString top = QString::fromLatin1(BirdBesideSign[0]);
    PlaceAt(top, SignLeft, QString(SignRight - SignLeft + 1, u'-'));
    lines << top;
    QString edges = QString::fromLatin1(BirdBesideSign[1]);
    PlaceAt(edges, SignLeft, QStringLiteral("|"));
    PlaceAt(edges, SignRight, QStringLiteral("|"));
    lines << edges;
    lines << SignRow(2, SignTextLeft,
                     QStringLiteral("Do not edit this ") + word + QStringLiteral(", as you will"));
    lines << SignRow(3, SignTextLeft + 2, QStringLiteral("lose all your changes upon the"));
    lines << SignRow(4, SignTextLeft, CentredNote(NoteOf(warningType)));
    lines << SignRow(5, SignTextLeft, QString());
    QString bottom = QString::fromLatin1(BirdBesideSign[6]);
    PlaceAt(bottom, SignBottomLeft, QString(SignRight - SignBottomLeft + 1, u'-'));
    lines << bottom;

    for (const char *row : BirdBelowSign)
        lines << QString::fromLatin1(row);
    lines << QString() << rule;
    return lines;
}

} // namespace

QString Add_Warning(const QString &str, const QString &comment, const QString &warningType, bool hosts,
                    const QString &lineEnd)
{
    if (comment.isEmpty())
        return str;
    QString result;
    for (const QString &line : BannerContent(warningType, hosts))
        result += comment + line + lineEnd;
    return result + str;
}

} // namespace Tarn::Env

#pragma once

// Readable moments for the cron tests: "yyyy-MM-dd HH:mm:ss" with optional ".zzz".

#include "tasks/cronmoment.h"

#include <QDate>
#include <QTime>
#include <ostream>

namespace Tarn::Cron {

// Date and time parsed apart, so that a wall-clock time inside a daylight-saving gap stays as written.
inline TMoment At(const char *text)
{
    const QString value = QString::fromLatin1(text);
    const QDate date = QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
    const QString clock = value.mid(11);
    const QTime time = QTime::fromString(clock, clock.contains(u'.') ? QStringLiteral("HH:mm:ss.zzz")
                                                                     : QStringLiteral("HH:mm:ss"));
    return TMoment::FromDateTime(date, time);
}

inline QString Show(TMoment moment)
{
    const TMoment::Fields f = moment.Decode();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour, f.minute,
                             f.second, f.msec);
}

inline void PrintTo(TMoment moment, std::ostream *out)
{
    *out << Show(moment).toStdString();
}

} // namespace Tarn::Cron

#pragma once

// The two ways a cron plan can fail to parse; the messages are the ones users see in the logs.

#include "core/error.h"

namespace Tarn::Cron {

// A number text that is not an integer: "'<text>' is not a valid integer value".
class EConvertError : public EError
{
public:
    explicit EConvertError(const QString &text)
        : EError(QStringLiteral("'%1' is not a valid integer value").arg(text))
    {
    }
};

// An empty item, a number outside 0..65535, a step below 1 or a negative execution limit.
class ERangeError : public EError
{
public:
    ERangeError() : EError(QStringLiteral("Range check error")) {}
};

} // namespace Tarn::Cron

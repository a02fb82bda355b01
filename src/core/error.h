#pragma once

// The one exception type of the program: every subsystem throws and catches it, and its message is what
// the logs and error reports show.

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

namespace Tarn {

class EError : public std::exception
{
public:
    explicit EError(QString message) : fMessage(std::move(message)), fUtf8(fMessage.toUtf8()) {}

    const QString &Message() const noexcept { return fMessage; }
    const char *what() const noexcept override { return fUtf8.constData(); }

private:
    QString fMessage;
    QByteArray fUtf8;
};

} // namespace Tarn

#include "platform/codepage.h"

#include <algorithm>

namespace Tarn::Platform {

// Linux has no code page of its own for such files; Latin-1 reads every byte and gives it back.

QString DecodeAnsi(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

std::optional<QByteArray> EncodeAnsi(const QString &text)
{
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; })) {
        return std::nullopt;
    }
    return text.toLatin1();
}

} // namespace Tarn::Platform

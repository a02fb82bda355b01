/*
 * Draws 256 random bits as eight 32-bit words and spells their 32 bytes in hexadecimal; nothing is
 * kept between calls.
 */
#include "startup/randomid.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>

namespace Tarn::Starter {

QString NewRandomId()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

} // namespace Tarn::Starter

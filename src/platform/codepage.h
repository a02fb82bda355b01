#pragma once

// The system's single-byte code page for text files that are not Unicode (the ANSI code page).

#include <QByteArray>
#include <QString>
#include <optional>

namespace Tarn::Platform {

// Every byte has a character, so decoding cannot fail.
QString DecodeAnsi(const QByteArray &bytes);
// Nothing when a character has no byte in the code page.
std::optional<QByteArray> EncodeAnsi(const QString &text);

} // namespace Tarn::Platform

#pragma once

// Text files in whatever encoding they were saved in: detecting it from the bytes, and replacing words
// in a file without changing its encoding.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace Tarn::Utils {

enum class TTextEncoding { UTF8, UTF16LE, UTF16BE, ASCII, ANSI };

struct TDetectedEncoding
{
    TTextEncoding Encoding = TTextEncoding::ASCII;
    // The bytes begin with the encoding's byte-order mark.
    bool HasBOM = false;
};

// A byte-order mark decides; without one, bytes below 0x80 are ASCII, well-shaped UTF-8 sequences are
// UTF-8 (overlong forms and surrogates included) and anything else is the ANSI code page.
TDetectedEncoding DetectEncodingFull(const QByteArray &Bytes);

using TReplacements = QList<std::pair<QString, QString>>;

// Replaces every occurrence of each old word by its new word, ignoring case, pair after pair in list
// order, and writes the file back in the encoding it was read in (an ASCII file that gains other
// characters becomes UTF-8). A file without any old word is not written. A file that cannot be read,
// does not decode in its detected encoding, cannot hold the new text in its encoding or cannot be
// written raises EError and stays as it was.
void ReplaceWordsInFile(const QString &FileName, const TReplacements &Replacements);

} // namespace Tarn::Utils

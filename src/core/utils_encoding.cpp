/*
 * Replaces words in a text file and keeps the encoding that its bytes show. ReplaceWordsInFile
 * reads the whole file, DetectEncodingFull chooses the encoding, Decode turns the bytes behind a
 * byte-order mark into text, and Encode turns the changed text back into bytes, with the mark if
 * there was one. Decode and Encode return nothing when the conversion would lose something they
 * can detect; that raises EError before ReplaceFileContents is reached, so the file on disk is not
 * touched.
 */
#include "core/utils_encoding.h"

#include "core/error.h"
#include "core/strutilsex.h"
#include "core/utils_files.h"
#include "platform/codepage.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace Tarn::Utils {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
const QByteArray kUtf16LeBom("\xFF\xFE", 2);
const QByteArray kUtf16BeBom("\xFE\xFF", 2);

bool IsContinuation(unsigned char byte)
{
    // The two top bits of a continuation byte are 10: 0xA9 & 0xC0 is 0x80, while the lead byte
    // 0xC3 gives 0xC0.
    return (byte & 0xC0) == 0x80;
}

// The shape of UTF-8 only: lead bytes and the number of continuation bytes after them. Overlong forms
// and encoded surrogates pass.
bool IsWellShapedUtf8(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int following = 0;
        if (lead < 0x80) {
            following = 0;
        } else if (lead > 0xF4) {
            // Code points end at U+10FFFF, whose UTF-8 form starts with 0xF4, so no higher lead
            // byte can occur.
            return false;
        } else if ((lead & 0xE0) == 0xC0) {
            following = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            following = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            following = 3;
        } else {
            // What is left is 0x80 to 0xBF, a continuation byte without a lead byte before it.
            return false;
        }
        // A sequence cut off by the end of the file is refused here, which also keeps the loop
        // below from reading past the end.
        if (i + following >= size) {
            return false;
        }
        for (int k = 1; k <= following; ++k) {
            if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) {
                return false;
            }
        }
        i += 1 + following;
    }
    return true;
}

bool IsAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::UTF8:
        return QStringLiteral("UTF-8");
    case TTextEncoding::UTF16LE:
        return QStringLiteral("UTF-16LE");
    case TTextEncoding::UTF16BE:
        return QStringLiteral("UTF-16BE");
    case TTextEncoding::ASCII:
        return QStringLiteral("ASCII");
    case TTextEncoding::ANSI:
        break;
    }
    return QStringLiteral("the ANSI code page");
}

std::optional<QStringConverter::Encoding> UnicodeConverter(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::UTF8:
        return QStringConverter::Utf8;
    case TTextEncoding::UTF16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::UTF16BE:
        return QStringConverter::Utf16BE;
    default:
        // ASCII and ANSI come here; a caller must deal with both before it uses the converter.
        return std::nullopt;
    }
}

// The byte-order mark is already cut off; a second one belongs to the text.
constexpr auto kStrict = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

std::optional<QString> Decode(const QByteArray &body, TTextEncoding encoding)
{
    const std::optional<QStringConverter::Encoding> unicode = UnicodeConverter(encoding);
    if (!unicode) {
        // Every byte of an ASCII file is below 0x80, the same in every ANSI code page.
        return Platform::DecodeAnsi(body);
    }
    QStringDecoder decoder(*unicode, kStrict);
    const QString text = decoder.decode(body);
    // The decoder stands in U+FFFD for what it cannot read (an odd byte of UTF-16, an overlong form)
    // and does not always say so; only text that gives back the very same bytes was read whole.
    QStringEncoder encoder(*unicode, kStrict);
    const QByteArray again = encoder.encode(text);
    // An overlong 0xC0 0x80 passes IsWellShapedUtf8 but decodes to U+FFFD, which encodes as 0xEF
    // 0xBF 0xBD and so differs from body. A U+FFFD that really stands in the file gives its own
    // bytes again and passes.
    if (decoder.hasError() || encoder.hasError() || again != body) {
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArray> Encode(const QString &text, TDetectedEncoding detected)
{
    TTextEncoding encoding = detected.Encoding;
    if (encoding == TTextEncoding::ANSI) {
        return Platform::EncodeAnsi(text);
    }
    if (encoding == TTextEncoding::ASCII) {
        if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            return text.toLatin1();
        }
        // UTF-8 holds ASCII unchanged and every new character as well.
        encoding = TTextEncoding::UTF8;
    }
    // The converter is there in every case: ANSI has returned above, and ASCII has returned or
    // become UTF-8.
    QStringEncoder encoder(*UnicodeConverter(encoding), kStrict);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    // DetectEncodingFull reports UTF-16 only when it saw the mark, so the mark is put back without
    // asking HasBOM.
    if (encoding == TTextEncoding::UTF16LE) {
        return kUtf16LeBom + bytes;
    }
    if (encoding == TTextEncoding::UTF16BE) {
        return kUtf16BeBom + bytes;
    }
    // An ASCII file that became UTF-8 has HasBOM false and gets no mark.
    return detected.HasBOM ? kUtf8Bom + bytes : bytes;
}

qsizetype BomLength(TDetectedEncoding detected)
{
    if (!detected.HasBOM) {
        return 0;
    }
    // Both UTF-16 marks are two bytes long, so the size of one serves for either.
    return detected.Encoding == TTextEncoding::UTF8 ? kUtf8Bom.size() : kUtf16LeBom.size();
}

} // namespace

TDetectedEncoding DetectEncodingFull(const QByteArray &Bytes)
{
    // The marks are tested before the contents: a UTF-8 file with its mark is also well-shaped
    // UTF-8, and the later test would report it without one, leaving the mark in the text.
    if (Bytes.startsWith(kUtf8Bom)) {
        return {TTextEncoding::UTF8, true};
    }
    if (Bytes.startsWith(kUtf16LeBom)) {
        return {TTextEncoding::UTF16LE, true};
    }
    if (Bytes.startsWith(kUtf16BeBom)) {
        return {TTextEncoding::UTF16BE, true};
    }
    // Has to come before the UTF-8 test, which pure ASCII passes too. An empty file also counts as
    // ASCII.
    if (IsAscii(Bytes)) {
        return {TTextEncoding::ASCII, false};
    }
    if (IsWellShapedUtf8(Bytes)) {
        return {TTextEncoding::UTF8, false};
    }
    return {TTextEncoding::ANSI, false};
}

void ReplaceWordsInFile(const QString &FileName, const TReplacements &Replacements)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EError(QStringLiteral("Cannot read %1: %2").arg(FileName, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll does not report a failure itself. Without this test, a file read only in part would
    // be written back cut short.
    if (file.error() != QFileDevice::NoError) {
        throw EError(QStringLiteral("Cannot read %1: %2").arg(FileName, file.errorString()));
    }
    file.close();

    const TDetectedEncoding detected = DetectEncodingFull(bytes);
    const std::optional<QString> decoded = Decode(bytes.mid(BomLength(detected)), detected.Encoding);
    if (!decoded) {
        throw EError(QStringLiteral("%1 is not valid %2 text; it was left unchanged")
                         .arg(FileName, EncodingName(detected.Encoding)));
    }
    // Testing the original text is enough: a word that only a replacement brings in needs an
    // earlier word that occurs already.
    const bool anyOccurs = std::any_of(Replacements.begin(), Replacements.end(), [&](const auto &pair) {
        return !pair.first.isEmpty() && StrUtilsEx::Str_PosBool(pair.first, *decoded);
    });
    if (!anyOccurs) {
        return;
    }
    QString text = *decoded;
    for (const auto &[oldWord, newWord] : Replacements) {
        if (oldWord.isEmpty()) {
            continue;
        }
        // Each pair works on the result of the one before, so the order of the list can change the
        // outcome.
        text =
            StrUtilsEx::Replace(text, oldWord, newWord, StrUtilsEx::rfReplaceAll | StrUtilsEx::rfIgnoreCase);
    }
    const std::optional<QByteArray> encoded = Encode(text, detected);
    if (!encoded) {
        throw EError(QStringLiteral("The new text of %1 cannot be written in %2; the file was left unchanged")
                         .arg(FileName, EncodingName(detected.Encoding)));
    }
    const QString failure = ReplaceFileContents(FileName, *encoded);
    if (!failure.isEmpty()) {
        throw EError(QStringLiteral("Cannot write %1: %2").arg(FileName, failure));
    }
}

} // namespace Tarn::Utils

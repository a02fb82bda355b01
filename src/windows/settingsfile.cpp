#include "windows/settingsfile.h"

#include "core/assocarrays.h"
#include "core/filereplace.h"

#include <QFile>
#include <QStringDecoder>

namespace Tarn::SettingsFile {

namespace {

const QByteArray Utf8Mark("\xEF\xBB\xBF");

} // namespace

TReadText ReadUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QString(), file.errorString()};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {QString(), file.errorString()};
    }
    if (bytes.startsWith(Utf8Mark)) {
        bytes.remove(0, Utf8Mark.size());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return {QString(), QStringLiteral("the file is not valid UTF-8")};
    }
    return {text, QString()};
}

std::unique_ptr<TAssoc> ReadSettingsTree(const QString &path)
{
    const TReadText read = ReadUtf8File(path);
    if (!read.error.isEmpty()) {
        throw EError(read.error);
    }
    auto tree = std::make_unique<TAssoc>(true);
    tree->FromJSON(read.text);
    return tree;
}

QString WriteUtf8File(const QString &path, const QString &text)
{
    return ReplaceFileContents(path, Utf8Mark + text.toUtf8());
}

} // namespace Tarn::SettingsFile

#include "windows/settingsfile.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/utils_files.h"
#include "core/utils_system.h"
#include "platform/autostart_linux.h"

#include <QCoreApplication>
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

namespace Tarn::SettingsAutostart {

namespace {

const QString RunKey = QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

QString QuotedProgram()
{
    return u'"' + QCoreApplication::applicationFilePath() + u'"';
}

} // namespace

QString EntryName()
{
    const QString mutex = (*App)["system_settings"]["mutex"].Val().ToString();
    // An empty name or one with "/" would name no file of the autostart folder.
    return Platform::IsValidAutostartName(mutex) ? mutex : QStringLiteral("corvane");
}

bool IsOn()
{
    const QString value = Utils::OS_GetRegVar(RunKey, EntryName(), true, false);
    return value == QuotedProgram() || value == QuotedProgram() + QStringLiteral(" delay");
}

QString Write(bool on)
{
    try {
        Utils::OS_WriteRegValue(RunKey, true, EntryName(),
                                on ? QuotedProgram() + QStringLiteral(" delay") : QString(), Utils::stString);
    } catch (const EError &error) {
        return error.Message();
    }
    return {};
}

} // namespace Tarn::SettingsAutostart

/*
 * Reads and writes the UTF-8 texts behind the settings window and looks after the desktop's
 * autostart entry. ReadUtf8File returns a failure as text, and ReadSettingsTree turns that text
 * into an exception before it parses the JSON. Both ways of writing a file end in
 * ReplaceFileContents. IsOn and Write take the entry's name from EntryName, so checking, writing
 * and removing concern the same entry.
 */
#include "windows/settingsfile.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/utils_files.h"
#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Stateless makes a sequence cut off at the end of the bytes an error; a decoder with state
    // would wait for the rest.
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

QString EntryName()
{
    const QString mutex = (*App)["system_settings"]["mutex"].Val().ToString();
    // An empty name or one with "/" would name no file of the autostart folder.
    return Platform::IsValidAutostartName(mutex) ? mutex : QStringLiteral("corvane");
}

bool IsOn()
{
    const std::optional<QStringList> command = Platform::ReadAutostart(EntryName());
    const QString program = QCoreApplication::applicationFilePath();
    // Any other program path or argument list counts as off, for example an entry that starts a
    // copy in another folder.
    return command &&
           (*command == QStringList{program} || *command == QStringList{program, QStringLiteral("delay")});
}

QString Write(bool on)
{
    const QString name = EntryName();
    if (!on) {
        return Platform::RemoveAutostart(name);
    }
    const QString path = Platform::AutostartEntryPath(name);
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // ends here.
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create the folder %1").arg(folder);
    }
    const QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("delay")};
    return ReplaceFileContents(path, Platform::AutostartEntryText(name, command));
}

} // namespace Tarn::SettingsAutostart

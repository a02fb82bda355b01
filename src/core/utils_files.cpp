#include "core/utils_files.h"

#include "core/version.h"
#include "platform/folder.h"
#include "platform/procinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

namespace Tarn::Utils {

bool File_IsWritable(const QString &FileName)
{
    QFile file(FileName);
    return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

qint64 File_GetSize(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return file.size();
}

QString File_GetVersion(const QString &FileName)
{
    // Executables carry no version resource here; the program knows its own version.
    const auto file = Platform::NodeInfo(FileName, true);
    const auto program =
        Platform::NodeInfo(Platform::ProcessExecutablePath(QCoreApplication::applicationPid()), true);
    if (!file || !program || file->Identity != program->Identity) {
        return {};
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Version::kMajor)
        .arg(Version::kMinor)
        .arg(Version::kRelease)
        .arg(Version::kBuild);
}

QString File_ConvertBytes(qint64 Bytes, std::span<const QString> Description)
{
    double value = static_cast<double>(Bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < Description.size()) {
        value /= 1024;
        ++unit;
    }
    // "###0.##": at most two decimals, none when they are zero, no group separators.
    QString number = QString::number(value, 'f', 2);
    while (number.endsWith(QLatin1Char('0'))) {
        number.chop(1);
    }
    if (number.endsWith(QLatin1Char('.'))) {
        number.chop(1);
    }
    number.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return unit < Description.size() ? number + QLatin1Char(' ') + Description[unit] : number;
}

} // namespace Tarn::Utils

#include "catalogue/addresses.h"

#include "core/assocarrays.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/privateprofile.h"
#include "core/strutilsex.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace Tarn::Init {
namespace {

constexpr std::uint32_t LoopbackLast = 0x7FFFFFFE; // 127.255.255.254
constexpr std::uint32_t LoopbackNet = 0x7F000000;

const QString Section = QStringLiteral("main");

bool IsLoopback(std::uint32_t address)
{
    return (address & 0xFF000000) == LoopbackNet;
}

QString ModulesDat()
{
    return root_dir + QStringLiteral("/system/modules.dat");
}

// The addresses handed out in this run, per modules.dat and upper-cased module name (the file matches
// names ignoring case): the ones that could not be stored must not be handed out twice.
QHash<QString, std::uint32_t> &RunAddresses(const QString &file)
{
    static QHash<QString, QHash<QString, std::uint32_t>> addresses;
    return addresses[file];
}

void CreateModulesDat(TIniFile &ini)
{
    ini.WriteString(Section, QStringLiteral("cvn_section_created"),
                    QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    ini.EraseSection(Section);
}

} // namespace

std::uint32_t IPv4ToInt(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return 0;
    std::uint32_t value = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const int byte = part.toInt(&ok, 10);
        if (!ok || byte < 0 || byte > 255)
            return 0;
        value = (value << 8) | std::uint32_t(byte);
    }
    return value;
}

QString IntToIPv4(std::uint32_t Value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Value >> 24)
        .arg((Value >> 16) & 0xFF)
        .arg((Value >> 8) & 0xFF)
        .arg(Value & 0xFF);
}

QString NextIPv4(const TIniFile &Ini, const QString &StartIP)
{
    std::uint32_t max = IPv4ToInt(StartIP);
    if (!IsLoopback(max))
        throw EError(QStringLiteral("The base address ") + StartIP +
                     QStringLiteral(" is not a loopback address"));
    for (const QString &value : Ini.ReadSectionValues(Section)) {
        const std::uint32_t stored = IPv4ToInt(value);
        if (IsLoopback(stored) && stored > max)
            max = stored;
    }
    for (const std::uint32_t handedOut : RunAddresses(Ini.FileName()))
        max = std::max(max, handedOut);
    if (max >= LoopbackLast)
        throw EError(QStringLiteral("No loopback address is left above ") + IntToIPv4(max));
    return IntToIPv4(max + 1);
}

QString GetOrCreateIPAddress(const QString &Key)
{
    const QString file = ModulesDat();
    TIniFile ini(file);
    if (!QFileInfo::exists(file))
        CreateModulesDat(ini);

    const QString stored = ini.ReadString(Section, Key, QString());
    if (!stored.isEmpty())
        return stored;

    QHash<QString, std::uint32_t> &handedOut = RunAddresses(file);
    const QString name = AnsiUpperCase(Key);
    QString result;
    if (handedOut.contains(name)) {
        result = IntToIPv4(handedOut.value(name));
    } else {
        try {
            result = NextIPv4(ini, (*App)["system_settings"]["start_ip"].Val().ToString());
        } catch (const EError &error) {
            Log::ErrLog(QString(), Key, file, error.Message(),
                        QStringLiteral("Failed to allocate a loopback address"), false, Log::NoExitCode);
            return QString();
        }
        handedOut.insert(name, IPv4ToInt(result));
    }
    try {
        ini.WriteString(Section, Key, result);
    } catch (const EError &) {
        // Not stored: this run keeps it, the next run allocates again.
    }
    return result;
}

} // namespace Tarn::Init

#include "catalogue/addresses.h"

#include "core/assocarrays.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/privateprofile.h"
#include "core/strutilsex.h"
#include "platform/handover.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QThreadPool>
#include <mutex>
#include <optional>

namespace Tarn::Catalogue {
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

// New addresses are stored by a pool thread, all that wait in one rewrite: the rewrite is flushed to
// the disk, which takes tens of milliseconds while many modules start, and every module's first start
// allocates. Nothing waits for the file: this run's addresses are known from RunAddresses.
class TAddressStore
{
public:
    void Add(const QString &file, const QString &key, const QString &address)
    {
        const std::lock_guard lock(fMutex);
        fPending[file].append({key, address});
        if (!fScheduled) {
            fScheduled = true;
            QThreadPool::globalInstance()->start(Platform::HandedOver([this] { Store(); }));
        }
    }

private:
    void Store()
    {
        for (;;) {
            QHash<QString, QList<std::pair<QString, QString>>> batch;
            {
                const std::lock_guard lock(fMutex);
                if (fPending.isEmpty()) {
                    fScheduled = false;
                    return;
                }
                batch.swap(fPending);
            }
            // One that is not stored is kept by this run; the next run allocates again.
            for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
                PrivateProfile::WriteStrings(it.key(), Section, it.value());
            }
        }
    }

    std::mutex fMutex;
    QHash<QString, QList<std::pair<QString, QString>>> fPending;
    bool fScheduled = false;
};

TAddressStore &AddressStore()
{
    static TAddressStore store;
    return store;
}

void CreateModulesDat(TIniFile &ini)
{
    ini.WriteString(Section, QStringLiteral("cvn_section_created"),
                    Clock::Now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    ini.EraseSection(Section);
}

} // namespace

namespace {

// Four parts of one to three ASCII digits each, as every stored address is written; nothing for any
// other text, which the general reading below takes.
std::optional<std::uint32_t> PlainIPv4ToInt(QStringView address)
{
    std::uint32_t value = 0;
    qsizetype at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (at >= address.size() || address[at++] != u'.'))
            return std::nullopt;
        int byte = 0;
        int digits = 0;
        for (; at < address.size() && address[at] >= u'0' && address[at] <= u'9' && digits < 3;
             ++at, ++digits)
            byte = byte * 10 + (address[at].unicode() - u'0');
        if (digits == 0 || (at < address.size() && address[at] != u'.') || byte > 255)
            return std::nullopt;
        value = (value << 8) | std::uint32_t(byte);
    }
    return at == address.size() ? std::optional(value) : std::nullopt;
}

} // namespace

std::uint32_t IPv4ToInt(const QString &address)
{
    // Every start of a new module compares all stored addresses.
    if (const std::optional<std::uint32_t> plain = PlainIPv4ToInt(address))
        return *plain;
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
    AddressStore().Add(file, Key, result);
    return result;
}

} // namespace Tarn::Catalogue

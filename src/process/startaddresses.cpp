/*
 * Builds the address lists of a module start from one space-separated text. Each part loses its
 * zone suffix before it is tested and compared, so duplicates are found on the bare address. The
 * module's own addresses are listed first, then the bind addresses of its served domains. An empty
 * text succeeds at once, and no bind address is gathered then.
 */
#include "process/startaddresses.h"

#include "core/assocarrays.h"
#include "core/utils_text.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

namespace {

void AddBindAddresses(StartTaskRecord &task)
{
    TAssoc domains(false);
    ParseInput(domains, task.in.domains);
    for (const Variant &key : domains.Keys()) {
        TAssoc &domain = domains[key];
        if (!IsServedDomain(domain, task.in.ModuleName))
            continue;
        for (const QString &part : domain["bind_ip"].Val().ToString().split(u' ')) {
            const QString address = WithoutZone(part);
            if (IsAddress(address) && !task.listen_ips.contains(address))
                task.listen_ips << address;
        }
    }
}

} // namespace

bool CollectAddresses(StartTaskRecord &task)
{
    const QString &ip = task.in.ip;
    if (ip.isEmpty())
        return true;
    const QStringList parts = ip.split(u' ');
    if (!task.in.can_multi && parts.size() >= 2)
        return Report(task, ip, LangKey("err_multi_ip_not_support"), LangKey("err_error_in_mod_settings"));
    for (const QString &part : parts) {
        const QString address = WithoutZone(part);
        if (!IsAddress(address) || task.module_ips.contains(address))
            continue;
        if (!task.in.can_ipv6 && Utils::IsIP6(address))
            return Report(task, ip, LangKey("err_ipv6_not_support"), LangKey("err_error_in_mod_settings"));
        if (task.module_ip.isEmpty())
            task.module_ip = address;
        task.module_ips << address;
        if (!task.listen_ips.contains(address))
            task.listen_ips << address;
    }
    // Runs last so that the module's own addresses stay in front in listen_ips.
    AddBindAddresses(task);
    return true;
}

} // namespace Tarn::Launcher

/*
 * Collects the names and addresses a project domain answers to, from its record and the module's
 * own addresses, and passes them to RenewCertificate with a digest.
 */
#include "process/projectcerts.h"

#include "core/assocarrays.h"
#include "process/certificates.h"
#include "process/starttask.h"

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

bool MakeProjectCertificate(const StartTaskRecord &task, const QString &key, TAssoc &domain)
{
    const QString webhost = domain["webhost"].Val().ToString();

    QStringList names;
    QStringList addresses = task.module_ips;
    // The zone is cut before the comparison, so an address listed both with and without one is
    // added once.
    const auto addAddress = [&addresses](const QString &part) {
        const QString cut = WithoutZone(part);
        if (IsAddress(cut) && !addresses.contains(cut))
            addresses << cut;
    };
    for (const QString &part : domain["bind_ip"].Val().ToString().split(u' '))
        addAddress(part);
    TAssoc &aliases = domain["host_aliases"];
    for (const Variant &aliasKey : aliases.AscKeys()) {
        const QString alias = aliases[aliasKey].Val().ToString();
        if (IsAddress(WithoutZone(alias)))
            addAddress(alias);
        else
            names << alias;
    }
    SanLines san;
    san.AddName(webhost);
    for (const QString &name : names)
        san.AddName(name);
    for (const QString &address : addresses)
        san.AddAddress(address);
    // san must be complete by now, as its digest is taken here.
    return RenewCertificate(task, QStringLiteral("projects"), webhost, key, san,
                            san.Digest(task.root_digest));
}

} // namespace Tarn::Launcher

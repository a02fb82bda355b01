#include "projects/domainrecord.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "projects/idn.h"

namespace Tarn::Init {

QString DomainKeyOf(const QString &host)
{
    const QString lower = host.toLower();
    if (!lower.contains(QLatin1String("xn--")))
        return lower;
    try {
        return PunnyCodeToIDN(lower);
    } catch (const EError &) {
        return lower;
    }
}

TAssoc &AddDomainRecord(const QString &key, const QString &host, const QString &baseDir,
                        const QString &webhost, bool superdefect)
{
    TAssoc &domains = (*App)["domains"];
    const int tag = domains.Count();
    TAssoc &record = domains.Add(key);
    record.Add("tag", tag);
    record.Add("realhost", host);
    record.Add("base_dir", baseDir);
    record.Add("webhost", webhost);
    record.Add("superdefect", superdefect);
    record.Add("defected", false);
    record.Add("php_engine", "auto");
    record.Add("http_engine", "auto");
    record.Add("node_engine", "auto");
    record.Add("envs", QString());
    record.Add("host_modules");
    record.Add("host_aliases");
    record.Add("dip", QString());
    record.Add("project_category", QString());
    record.Add("primary_domain", QString());
    return record;
}

void AppendListEntry(TAssoc &list, const QString &value)
{
    list.Add(list.Count(), value);
}

} // namespace Tarn::Init

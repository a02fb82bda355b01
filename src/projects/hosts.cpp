#include "projects/hosts.h"

namespace Tarn::HOSTS {

std::int64_t Add_Hosts(const QString &, const QString &, std::int64_t)
{
    return 0;
}

void Update_Hosts()
{
}

void Clear_Hosts()
{
}

QString Clear_Dns_Cache()
{
    return {};
}

bool Hosts_BlockOwned()
{
    return false;
}

} // namespace Tarn::HOSTS

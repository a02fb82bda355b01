/*
 * Queues nothing: the add returns 0 for every call and the pass does no work.
 */
#include "api/api.h"

namespace Tarn::API {

std::int64_t CMDAdd(const QString &, const QString &, const QString &, bool, const QString &, const QString &,
                    const QString &, const QString &, bool, bool, const QString &)
{
    return 0;
}

void ApiScheduler()
{
}

} // namespace Tarn::API

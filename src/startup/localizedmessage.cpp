#include "startup/localizedmessage.h"

#include "core/assocarrays.h"
#include "core/globals.h"

namespace Tarn {

QString GetLocalizedMessage(const QString &Key, const QString &DefaultMsg)
{
    try {
        if (App && App->IsSet("lang") && (*App)["lang"].IsSet(Key)) {
            return (*App)["lang"][Key].Val().ToString();
        }
    } catch (const std::exception &) {
        // a tree that changes under a faulty caller still yields the default
    }
    return DefaultMsg;
}

} // namespace Tarn

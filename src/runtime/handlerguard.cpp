#include "runtime/handlerguard.h"

#include "core/error.h"
#include "core/log.h"

namespace Tarn {

namespace {

void Report(const QString &where, const QString &reason)
{
    try {
        Log::ErrLog({}, {}, where, reason, {});
    } catch (...) {
        // the report itself failed (no log yet, a broken tree): nothing is left to tell it to
    }
}

} // namespace

void RunGuarded(const QString &where, const std::function<void()> &work)
{
    try {
        work();
    } catch (const EError &error) {
        Report(where, error.Message());
    } catch (const std::exception &error) {
        Report(where, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Report(where, "unknown exception");
    }
}

} // namespace Tarn

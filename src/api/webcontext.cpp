#include "api/webcontext.h"

#include "core/runonmain.h"

namespace Tarn::API {

bool TWebContext::OnMain(const std::function<void()> &step)
{
    // Counted before the stop flag is read: a server that stops either sees this thread waiting for
    // the main thread (and does not wait for it) or this thread sees the stop.
    struct Counted
    {
        std::atomic<int> &count;
        explicit Counted(std::atomic<int> &c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted(inMainStep);
    if (stopping) {
        return false;
    }
    return RunOnMain(step);
}

} // namespace Tarn::API

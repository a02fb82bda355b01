#include "api/webcontext.h"

#include "core/runonmain.h"

namespace Tarn::API {

bool TWebContext::OnMain(const std::function<void()> &step)
{
    if (stopping) {
        return false;
    }
    struct Counted
    {
        std::atomic<int> &count;
        explicit Counted(std::atomic<int> &c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted(inMainStep);
    return RunOnMain(step);
}

} // namespace Tarn::API

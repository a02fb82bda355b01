#include "process/processcontroller.h"

namespace Tarn::ProcessController {

void Scheduler()
{
    // filled in by the module process control work
}

} // namespace Tarn::ProcessController

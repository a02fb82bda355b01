#include "tasks/tasks.h"

namespace Tarn::Tasks {

void InitTasks()
{
    // filled in by the scheduled tasks work
}

} // namespace Tarn::Tasks

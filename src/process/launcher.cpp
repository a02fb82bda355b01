#include "process/launcher.h"

#include <memory>

namespace Tarn::Launcher {

std::function<void()> Start(StartInputs inputs)
{
    auto captured = std::make_shared<const StartInputs>(std::move(inputs));
    return [captured]() { (void)captured; };
}

} // namespace Tarn::Launcher

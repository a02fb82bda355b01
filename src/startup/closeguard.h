#pragma once

#include <functional>

class QWidget;

namespace Tarn {

// The program's windows never close on their own: until shutdown has set can_exit, a close request
// only hides the window. Once can_exit is set the window closes and is freed. closeQuery, when given,
// is the window's own part of every close request and runs after it was answered.
void HideInsteadOfClose(QWidget *window, std::function<void()> closeQuery = {});

} // namespace Tarn

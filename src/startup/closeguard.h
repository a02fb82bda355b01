#pragma once

class QWidget;

namespace Tarn {

// The program's windows never close on their own: until shutdown has set can_exit, a close request
// only hides the window. Once can_exit is set the window closes and is freed.
void HideInsteadOfClose(QWidget *window);

} // namespace Tarn

#pragma once

// The single-instance mutex: a name that only one process of the machine can hold at a time. It is an
// abstract Unix-domain socket, which the kernel releases the moment its holder ends, however it ends.

#include <QString>

namespace Tarn::Platform {

// The descriptor that means "no mutex held".
inline constexpr int NoInstanceHandle = -1;

// Takes the mutex called name: returns its descriptor, or NoInstanceHandle when another process holds
// it or it cannot be created (reason then says why). The descriptor is not inherited by child
// processes; the mutex is held until it is closed.
int TakeInstanceMutex(const QString &name, QString *reason = nullptr);
void ReleaseInstanceMutex(int handle);

} // namespace Tarn::Platform

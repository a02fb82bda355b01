#pragma once

// A desktop session that shows tray icons the way KDE Plasma, XFCE and GNOME (with its AppIndicator
// extension) do, through StatusNotifier items over D-Bus: a private session bus and xfce4-panel, whose
// default panel hosts such items, in a home of its own, on the display that DISPLAY names. Both end
// with the object. The test process joins the bus too (DBUS_SESSION_BUS_ADDRESS).

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

namespace Tarn::Testing {

class TStatusNotifierSession
{
public:
    TStatusNotifierSession();
    ~TStatusNotifierSession();
    TStatusNotifierSession(const TStatusNotifierSession &) = delete;
    TStatusNotifierSession &operator=(const TStatusNotifierSession &) = delete;

    // "" once the bus runs and the panel has registered as the host of StatusNotifier items.
    const QString &Error() const { return fError; }
    // NAME=value entries that put a program into this session.
    QStringList Environment() const;

private:
    QTemporaryDir fDir;
    QString fError;
    QString fAddress;
    pid_t fBus = -1;
    pid_t fPanel = -1;
};

} // namespace Tarn::Testing

#pragma once

// A private X display for one test run: Xvfb on a display number nobody uses, and unless told otherwise
// the tray host trayer docked at its top right corner. Both end with the object.

#include <QRect>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace Tarn::Testing {

class TXDisplay
{
public:
    enum class Tray { Trayer, None };

    explicit TXDisplay(Tray tray = Tray::Trayer);
    ~TXDisplay();
    TXDisplay(const TXDisplay &) = delete;
    TXDisplay &operator=(const TXDisplay &) = delete;

    // "" when the display and the tray host asked for run, else what failed.
    const QString &Error() const { return fError; }
    // ":N", to be put into DISPLAY.
    const QString &Name() const { return fName; }
    // Where trayer's panel sits on the screen.
    static QRect TrayArea();

private:
    QString fName;
    QString fError;
    pid_t fServer = -1;
    pid_t fTray = -1;
};

// Whether the test program was only asked to list its tests, which needs no display.
bool ListingTests(int argc, char **argv);

// Runs the event loop until condition holds; false when it did not within timeoutMs.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);

} // namespace Tarn::Testing

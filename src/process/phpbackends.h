#pragma once

// The FastCGI backends that the server blocks of PHP domains send their requests to: for each PHP module
// that a served domain names, the first address and the port of the module's active profile. Asking
// reads the data tree, so each question is a step on the main thread; a PHP module that is busy with a
// command, or has one queued, is asked again every 250 ms, at most 51 times.

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>

namespace Tarn::Launcher {

// PHP module name, as the domains spell it -> address, one space, port. An IPv6 address is in square
// brackets, without its zone suffix.
using PhpBackendMap = QHash<QString, QString>;

// The answer to one question about a PHP module.
struct PhpBackendAnswer
{
    enum State {
        Busy, // a command of the module is queued or in progress (or its profile lacks ip or port): ask again
        CannotServe, // no such module, or its active profile is missing
        Answered
    };
    State state = Busy;
    QString address; // the first address of the profile's list
    QString port;
};

// One question. Main thread; never raises (an error inside leaves the answer Busy).
PhpBackendAnswer AskPhpBackend(const QString &phpModule);

inline constexpr int PhpBackendQuestions = 51;
inline constexpr std::chrono::milliseconds PhpBackendPause{250};

// The backends of the PHP modules that the served domains name (their php_engine values in domain
// order; empty and repeated names are passed over), asked in that order. A module that does not answer
// within the questions, or while the program stops, gets no entry; it is not waited for a second time
// in the same fill.
PhpBackendMap FillPhpBackends(const QStringList &engines);

} // namespace Tarn::Launcher

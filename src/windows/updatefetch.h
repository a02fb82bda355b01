#pragma once

// The update check's HTTPS GET. The network client lies in a library of its own beside the program
// (corvane-fetch.so) that the first check loads: most runs never check, and the client with the
// Kerberos and proxy libraries it needs would cost about a megabyte from the start on. Neither side
// uses a type of the network module here, so the program does not load it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace Tarn::Updater {

struct TFetchRequest
{
    QUrl url;
    // Through the proxy of the environment, else direct.
    bool throughProxy = false;
    // Connecting and every wait for more of the reply.
    int inactivityMs = 0;
    int maxRedirects = 0;
    // Certificate authorities trusted beside the system's, in PEM.
    QList<QByteArray> authorities;
};

// One GET in flight. Its calls back come on the main thread; the object may be destroyed from within
// them, and destroying it ends a GET still in flight without a further call back.
class TFetch
{
public:
    virtual ~TFetch() = default;
    virtual QByteArray ContentEncoding() const = 0;
    // The part of the body that arrived since the last call.
    virtual QByteArray ReadAll() = 0;
    // Ends the GET; ended follows.
    virtual void Cancel() = 0;
    // Once ended: whether it failed, whether the failure was an end by Cancel or by the inactivity
    // limit, and the client's text for it.
    virtual bool Failed() const = 0;
    virtual bool Canceled() const = 0;
    virtual QString ErrorString() const = 0;
};

// The library's one entry, corvane_start_fetch.
using TStartFetch = TFetch *(const TFetchRequest &request, std::function<void()> moreArrived,
                             std::function<void()> ended);

// Starts the GET through the library, which it loads first; null with error set when the library
// cannot be loaded. Main thread.
std::unique_ptr<TFetch> StartFetch(const TFetchRequest &request, std::function<void()> moreArrived,
                                   std::function<void()> ended, QString &error);

// Tests only: the library to load instead of the one beside the program.
void SetFetchLibraryForTesting(const QString &path);

} // namespace Tarn::Updater

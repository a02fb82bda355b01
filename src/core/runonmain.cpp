#include "core/runonmain.h"

#include "platform/handover.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Tarn {

namespace {

struct PendingCall
{
    enum class State { Waiting, Done, GivenUp };

    explicit PendingCall(const std::function<void()> &f) : fn(f) {}

    const std::function<void()> &fn;
    State state = State::Waiting;
    std::exception_ptr error;
    std::condition_variable changed;
};

// Every call that waits for the main thread; guarded by gMutex together with the two flags.
std::mutex gMutex;
// Held shared while a call is posted to the application object, exclusively while the application
// ends: no call is posted to an application that is going. Posting is kept out of gMutex, which the
// main thread takes for every call it runs: a caller preempted while it posts (a system call, often
// the point where a busy machine switches threads) must not keep the main thread waiting.
std::shared_mutex gPosting;
std::list<std::shared_ptr<PendingCall>> gPending;
bool gEnded = false;
bool gRefused = false;

void Forget(const std::shared_ptr<PendingCall> &call)
{
    gPending.remove(call);
}

// On the main thread, from the event loop.
void Execute(const std::shared_ptr<PendingCall> &call)
{
    {
        std::lock_guard lock(gMutex);
        if (call->state != PendingCall::State::Waiting) {
            return;
        }
    }
    std::exception_ptr error;
    try {
        call->fn();
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(gMutex);
    call->error = error;
    call->state = PendingCall::State::Done;
    Forget(call);
    call->changed.notify_all();
}

// Under gMutex.
void GiveUpWaiting()
{
    for (const auto &call : gPending) {
        call->state = PendingCall::State::GivenUp;
        call->changed.notify_all();
    }
    gPending.clear();
}

// The event loop has ended or the application goes: nothing queued will run any more.
void GiveUpAll()
{
    const std::unique_lock posting(gPosting);
    std::lock_guard lock(gMutex);
    gEnded = true;
    GiveUpWaiting();
}

// Runs in the application object's constructor, on the main thread.
void WatchApplication()
{
    {
        std::lock_guard lock(gMutex);
        gEnded = false;
    }
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &GiveUpAll);
    qAddPostRoutine(&GiveUpAll);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchApplication)

bool RunOnMain(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<PendingCall>(fn);
    {
        const std::shared_lock posting(gPosting);
        {
            const std::lock_guard lock(gMutex);
            if (gEnded || gRefused) {
                return false;
            }
            gPending.push_back(call);
        }
        QMetaObject::invokeMethod(app, Platform::HandedOver([call] { Execute(call); }), Qt::QueuedConnection);
    }
    std::unique_lock lock(gMutex);
    call->changed.wait(lock, [&] { return call->state != PendingCall::State::Waiting; });
    if (call->state == PendingCall::State::GivenUp) {
        return false;
    }
    if (call->error) {
        std::rethrow_exception(call->error);
    }
    return true;
}

void RefuseMainCalls()
{
    std::lock_guard lock(gMutex);
    gRefused = true;
    GiveUpWaiting();
}

void AcceptMainCalls()
{
    std::lock_guard lock(gMutex);
    gRefused = false;
}

} // namespace Tarn

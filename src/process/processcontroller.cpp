#include "process/processcontroller.h"

#include "api/api.h"
#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/quietqueue.h"
#include "core/utils_system.h"
#include "core/valuesyntax.h"
#include "process/stopper.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/mainpass.h"
#include "runtime/tray.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

namespace Tarn::ProcessController {

namespace {

// Finished entries stay this long after they were queued, so that their waiters can read them.
constexpr qint64 FinishedEntryLifetimeMs = 150000;

// The longest slice of a pass before the event loop is served again.
constexpr qint64 SliceMs = 8;
// A tick's slice is shorter: the API's queued verbs follow it in the same tick, before the event loop
// is served again, and the pass goes on in slices of its own right after.
constexpr qint64 TickSliceMs = 2;

bool ShowTrayIcon()
{
    return SettingOn(QStringLiteral("menu"), QStringLiteral("show_tray_icon"));
}

void CleanupCommand(TAssoc &queue, const Variant &Cmd, TAssoc &entry, TQuietQueue &quiet)
{
    const qint64 ctime = IntOf(entry["ctime"]);
    if (Utils::OS_UnixTimeInMs() - ctime > FinishedEntryLifetimeMs) {
        queue.Remove(Cmd);
    } else {
        quiet.Finished(ctime + FinishedEntryLifetimeMs + 1);
    }
}

void ActivateTrayIcon()
{
    Tray::TTray *tray = Tray::Registered();
    // The animation is asked first: once it runs, the steps of a pass read no setting.
    if (tray != nullptr && !tray->Animating() && ShowTrayIcon()) {
        tray->ShowEmptyMenu();
    }
}

void LogEntryError(TAssoc &entry, const QString &module, std::uint32_t exitCode)
{
    Log::ErrLog(entry["command"].Val().ToString(), module, entry["error_object"].Val().ToString(),
                entry["error_msg"].Val().ToString(), entry["error_description"].Val().ToString(),
                entry["error_not_defect"].Val().ToBool(), exitCode);
}

// An entry that cannot be run names no module to touch: reported and finished at once.
void RejectEntry(qint64 id, TAssoc &entry, const QString &obj, const char *msgKey)
{
    Log::AddErr(id, obj, Lang(QLatin1String(msgKey)), Lang(QStringLiteral("command_execution_canceled")),
                false, Log::NoExitCode);
    LogEntryError(entry, obj, Log::NoExitCode);
    entry["delete"].SetVal(true);
}

// The end of every finish step: the outcome is reported, the module is free for its next entry.
void Finish(TAssoc &entry, TAssoc &module, const QString &label, const char *successKey,
            std::uint32_t reportedExitCode)
{
    module["state_time"].SetVal(Utils::OS_UnixTimeInMs());
    if (entry["error"].Val().ToBool()) {
        if (!entry["error_not_defect"].Val().ToBool()) {
            module["defected"].SetVal(true);
        }
        LogEntryError(entry, label, reportedExitCode);
    } else {
        const QString line = label + QStringLiteral(": ") + Lang(QLatin1String(successKey));
        Log::Log(line);
        entry["result"].SetVal(line);
    }
    module["in_use"].SetVal(0);
    entry["delete"].SetVal(true);
}

void FinishStart(TAssoc &entry, TAssoc &module, const QString &label)
{
    if (!entry["error"].Val().ToBool() && !entry["done"].Val().ToBool()) {
        return;
    }
    const std::uint32_t exitCode = std::uint32_t(entry["error_exit_code"].Val().ToUInt64());
    Finish(entry, module, label,
           module["enabled"].Val().ToBool() ? "mod_successfully_launched" : "mod_successfully_init",
           exitCode);
}

void FinishStop(TAssoc &entry, TAssoc &module, const QString &label, const QString &P)
{
    const bool failed = entry["error"].Val().ToBool();
    if (!failed && !(entry["done"].Val().ToBool() && HandleOf(module) == Platform::NoProcess)) {
        return;
    }
    // A failed "off" reports no exit code; the entry keeps it.
    Finish(entry, module, label, "mod_successfully_stopped", Log::NoExitCode);
    if (!failed) {
        if (module["profiles"].IsSet(P)) {
            module["defected"].SetVal(false);
        }
        module["probation_fails"].SetVal(0);
    }
}

// Runs a step of entry id; what it raises fails the entry.
void CancelOnError(qint64 id, const std::function<void()> &step)
{
    try {
        step();
    } catch (const EError &e) {
        Log::AddErr(id, QString(), e.Message(), Lang(QStringLiteral("command_execution_canceled")), false,
                    Log::NoExitCode);
    }
}

// How the pass finds a queue entry; a runnable one comes with its step's records.
struct TEntryCheck
{
    enum class Found { Waiting, Moduleless, Finished, UnknownModule, UnknownCommand, Runnable };
    Found found;
    QString M;
    std::optional<TModuleStep> step;
};

bool IsTrue(const TAssoc *node)
{
    return node != nullptr && node->Val().ToBool();
}

QString TextOf(const TAssoc *node)
{
    return node != nullptr ? node->Val().ToString() : QString();
}

// Looks the entry's module up once; changes nothing.
TEntryCheck CheckEntry(qint64 id, TAssoc &entry)
{
    using Found = TEntryCheck::Found;
    if (!entry.IsSet("ready")) {
        return {Found::Waiting, {}, {}};
    }
    const QString M = TextOf(entry.Child("module"));
    if (M.isEmpty()) {
        return {Found::Moduleless, M, {}};
    }
    if (IsTrue(entry.Child("delete"))) {
        return {Found::Finished, M, {}};
    }
    TAssoc *module = (*App)["modules"].Child(M);
    if (module == nullptr) {
        return {Found::UnknownModule, M, {}};
    }
    const QString command = TextOf(entry.Child("command"));
    if (command != QLatin1String("off") && command != QLatin1String("on") &&
        command != QLatin1String("init")) {
        return {Found::UnknownCommand, M, {}};
    }
    return {Found::Runnable, M, TModuleStep{id, entry, command, M, *module}};
}

// A ready start: an "on" or "init" of a module that no command holds.
bool IsReadyStart(const TModuleStep &step)
{
    const TAssoc *inUse = step.module.Child("in_use");
    return step.command != QLatin1String("off") && inUse != nullptr && IntOf(*inUse) == 0;
}

// One module entry; false when it is pending (the pass is not idle). What it finds goes into quiet.
bool Step(TAssoc &queue, const Variant &key, TAssoc &entry, const TEntryCheck &check, TQuietQueue &quiet)
{
    using Found = TEntryCheck::Found;
    switch (check.found) {
    case Found::Waiting:
        quiet.Busy();
        return true;
    case Found::Moduleless:
        return true;
    case Found::Finished:
        CleanupCommand(queue, key, entry, quiet);
        return true;
    case Found::UnknownModule:
        quiet.Busy();
        RejectEntry(key.ToInt64(), entry, check.M, "unknown_module");
        return true;
    case Found::UnknownCommand:
        quiet.Busy();
        RejectEntry(key.ToInt64(), entry, check.M, "err_failed_execute_command");
        return true;
    case Found::Runnable:
        break;
    }
    quiet.Busy();
    const TModuleStep &step = *check.step;
    ActivateTrayIcon();
    const QString P = step.module["profile"].Val().ToString();
    StopCatcher();
    const qint64 inUse = IntOf(step.module["in_use"]);
    if (inUse == step.id) {
        if (step.command == QLatin1String("off")) {
            FinishStop(step.entry, step.module, Label(step.M, P), P);
        } else {
            FinishStart(step.entry, step.module, Label(step.M, P));
        }
    } else if (inUse == 0) {
        // A step that fails half-way still leaves its module busy with this entry: the error in the entry
        // lets the next pass finish it instead of holding the module (and the exit) for good.
        CancelOnError(step.id, [&] {
            if (step.command == QLatin1String("off")) {
                StopStep(step, P);
            } else {
                StartStep(step, P);
            }
        });
    }
    return false;
}

void ShutdownStep()
{
    bool Stopped = true;
    if (App->IsSet("modules")) {
        TAssoc &modules = (*App)["modules"];
        for (const Variant &key : modules.AscKeys()) {
            TAssoc &module = modules[key];
            const bool hasProcess = HandleOf(module) != Platform::NoProcess;
            if (!ready_to_stop && hasProcess) {
                API::CMDAdd({.ModuleName = key.ToString(), .Command = QStringLiteral("off"), .System = true});
            }
            if ((hasProcess && !Stopper::GivenUp(key.ToString())) || IntOf(module["in_use"]) > 0) {
                Stopped = false;
            }
        }
    }
    ready_to_stop = true;
    if (Stopped) {
        ready_to_exit = true;
    }
}

// The pass the main tick runs in slices. Entries queued after its start wait for the next pass.
struct TPass
{
    bool pending = false;
    bool allDone = true;
    QList<Variant> keys;
    qsizetype next = 0;
    // The entry that the starts' shared work last went ahead of, and its pieces so far.
    qsizetype sharedWorkAt = -1;
    int sharedPieces = 0;
    bool scanning = false; // the pass steps through the queue
    // Kept from pass to pass: the running tick does not step through a queue of finished entries.
    TQuietQueue quiet;
};

TPass &CurrentPass()
{
    static TPass pass;
    return pass;
}

// What a slice may do besides stepping entries.
enum class SliceKind {
    Whole,  // a whole pass at once
    Tick,   // the slice of a tick: no shared work, which would hold up the rest of the tick
    Queued, // a slice of its own: shared work too, unless a woken tick waits
};

void RunSlice(SliceKind kind);

// Runs the next slice at the next turn of the event loop. On a zero timer, not a posted call: the
// loop runs posted calls in the same turn as the timers, so a slice begun by a timer would be followed
// by the next one before the loop looks at its other timers and input.
void QueueNextSlice()
{
    static QPointer<QTimer> timer;
    if (timer == nullptr) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [] {
            // The pass may have been finished meanwhile by a whole pass; none starts from here.
            if (CurrentPass().pending) {
                RunGuarded(QStringLiteral("GeneralTimerTimer"), [] { RunSlice(SliceKind::Queued); });
            }
        });
    }
    if (!timer->isActive()) {
        timer->start();
    }
}

// The unfinished pass, or a new one; one of the running tick (skipQuiet) has no entries to step while
// the queue is quiet.
TPass &PassToGoOn(bool skipQuiet)
{
    TPass &pass = CurrentPass();
    if (!pass.pending) {
        BeginPass();
        pass.pending = true;
        pass.allDone = StopCatcher();
        pass.next = 0;
        pass.sharedWorkAt = -1;
        pass.keys.clear();
        pass.scanning = false;
        if (App->IsSet("modules_commands") && (*App)["modules_commands"].Count() > 0) {
            TAssoc &queue = (*App)["modules_commands"];
            if (!skipQuiet || !pass.quiet.Holds(queue, Utils::OS_UnixTimeInMs())) {
                pass.keys = queue.IntAscKeys();
                pass.quiet.BeginScan(queue);
                pass.scanning = true;
            }
        }
    }
    return pass;
}

// A start that would first do the starts' shared work, which costs about as much as a whole slice.
bool IsCostlyStep(const TEntryCheck &check)
{
    return check.step && IsReadyStart(*check.step) && StartHasSharedWork(*check.step);
}

// Whether a piece of the starts' shared work may still go ahead of the pass's next entry: at most as
// many as there are pieces, so that work that fails without becoming current cannot hold the pass.
constexpr int SharedWorkPieces = 2;
bool SharedPieceDue(TPass &pass)
{
    if (pass.sharedWorkAt != pass.next) {
        pass.sharedWorkAt = pass.next;
        pass.sharedPieces = 0;
    }
    return pass.sharedPieces < SharedWorkPieces;
}

// How far a slice of the pass got.
struct TSlice
{
    bool done = false;    // every entry of the pass has had its step
    bool stepped = false; // this slice stepped at least one
};

// Steps entries until the deadline. A sliced pass gives each piece of the starts' shared work a slice of
// its own, ahead of the start that needs it, so that the event loop waits for one of them at a time and
// not for a slice besides; a tick's slice leaves it to the next slice of its own, after the tick.
TSlice StepEntries(TPass &pass, const QDeadlineTimer &deadline, SliceKind kind)
{
    const bool sliced = kind != SliceKind::Whole;
    TSlice slice;
    while (pass.next < pass.keys.size() && App->IsSet("modules_commands")) {
        // Every slice steps at least once, however late the loop came to it.
        if (slice.stepped && deadline.hasExpired()) {
            return slice;
        }
        TAssoc &queue = (*App)["modules_commands"];
        const Variant &key = pass.keys[pass.next];
        TAssoc *entry = queue.Child(key);
        if (entry == nullptr) {
            ++pass.next;
            slice.stepped = true;
            continue;
        }
        const TEntryCheck check = CheckEntry(key.ToInt64(), *entry);
        if (sliced && IsCostlyStep(check) && SharedPieceDue(pass)) {
            if (!slice.stepped && kind == SliceKind::Queued && !MainPass::WakePending()) {
                ++pass.sharedPieces;
                CancelOnError(key.ToInt64(), [&check] { DoSharedStartWork(*check.step); });
                slice.stepped = true;
            }
            return slice;
        }
        ++pass.next;
        if (!Step(queue, key, *entry, check, pass.quiet)) {
            pass.allDone = false;
        }
        slice.stepped = true;
    }
    slice.done = true;
    return slice;
}

void EndSchedulerPass(TPass &pass)
{
    pass.pending = false;
    pass.keys.clear();
    if (pass.scanning) {
        pass.quiet.EndScan(App->IsSet("modules_commands") ? &(*App)["modules_commands"] : nullptr);
    }
    Tray::TTray *tray = Tray::Registered();
    if (ShowTrayIcon() && pass.allDone && tray != nullptr && tray->Animating() && RunState > 0) {
        tray->RebuildMenu();
        tray->StopAnimation();
    }
    if (pass.allDone && RunState < 1) {
        ShutdownStep();
    }
}

void RunSlice(SliceKind kind)
{
    if (!App) {
        return;
    }
    TPass &pass = PassToGoOn(true);
    const qint64 sliceMs = kind == SliceKind::Tick ? TickSliceMs : SliceMs;
    const TSlice slice = StepEntries(pass, QDeadlineTimer(sliceMs, Qt::PreciseTimer), kind);
    if (slice.done && !slice.stepped) {
        EndSchedulerPass(pass);
    } else {
        QueueNextSlice();
    }
    MainPass::Ended();
}

} // namespace

void Scheduler()
{
    if (!App) {
        return;
    }
    TPass &pass = PassToGoOn(false);
    StepEntries(pass, QDeadlineTimer(QDeadlineTimer::Forever), SliceKind::Whole);
    EndSchedulerPass(pass);
}

void SchedulerInSlices()
{
    RunSlice(SliceKind::Tick);
}

TAssoc &ModuleOf(const QString &ModuleName)
{
    return (*App)["modules"][ModuleName];
}

TAssoc &CommandOf(qint64 id)
{
    return (*App)["modules_commands"][id];
}

Platform::ProcessHandle HandleOf(TAssoc &module)
{
    return module["handle"].Val().ToUInt64();
}

qint64 IntOf(const TAssoc &node)
{
    const Variant value = node.Val();
    if (value.IsInteger()) {
        return value.ToInt64();
    }
    bool ok = false;
    const qint64 number = value.ToString().trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

bool SettingOn(const QString &section, const QString &key)
{
    if (!App || !App->IsSet("settings") || !(*App)["settings"].IsSet(section) ||
        !(*App)["settings"][section].IsSet(key)) {
        return false;
    }
    const Variant value = (*App)["settings"][section][key].Val();
    return value.IsString() ? Utils::IniReadBool(value.ToString()) : value.ToBool();
}

QString Label(const QString &ModuleName, const QString &profile)
{
    return ModuleName + QStringLiteral(" (") + profile + u')';
}

} // namespace Tarn::ProcessController

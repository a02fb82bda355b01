/*
 * Derives a module's state from its record in the App tree and prints it as part of a short text
 * report. ModuleStatus works out colour, text and time, and other console tables can call it too.
 * StatusReport adds the module's name, profile, launch command and process number, replaces the
 * entry's `result` with these lines, and then finishes the entry.
 */
#include "api/statusreport.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "platform/process.h"
#include "runtime/lang.h"

namespace Tarn::API {

using namespace Console;

namespace {

constexpr int LabelWidth = 24;

// The command the module is busy with, "" when none or its entry is gone.
TAssoc *CommandInProgress(TAssoc &module)
{
    const qint64 inUse = module["in_use"].Val().ToInt64();
    // in_use holds the number of a command entry, with 0 for none. The entry may already have been
    // removed, in which case the module counts as idle.
    if (inUse == 0 || !App->IsSet("modules_commands") || !(*App)["modules_commands"].IsSet(inUse)) {
        return nullptr;
    }
    return &(*App)["modules_commands"][inUse];
}

QString Line(const char *label, const QString &value)
{
    return Right(Lang(label), LabelWidth) + QStringLiteral(": ") + value;
}

QString DashWhenEmpty(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("-") : value;
}

// The active profile's record when it carries a launch command.
TAssoc *LaunchProfile(TAssoc &module)
{
    if (!module.IsSet("profiles")) {
        return nullptr;
    }
    TAssoc &profiles = module["profiles"];
    const Variant profile = module["profile"].Val();
    // A null result makes the report drop both the launch command and directory lines, while an
    // empty start_command still prints them with a dash.
    if (!profiles.IsSet(profile) || !profiles[profile].IsSet("start_command")) {
        return nullptr;
    }
    return &profiles[profile];
}

QString StatusWord(const TModuleStatus &status)
{
    QString word = Sequence(status.colour) + status.text + Reset();
    // Only a state with a time gets the "from" part; a module never initialized shows the word
    // alone.
    if (status.at) {
        word += QLatin1Char(' ') + Lang("from") + QLatin1Char(' ') + FormatUnixTime(*status.at);
    }
    return word;
}

} // namespace

TModuleStatus ModuleStatus(TAssoc &module)
{
    const qint64 stateTime = module["state_time"].Val().ToInt64();
    // The starting point, which holds as long as no rule below applies.
    TModuleStatus status{Colour::Grey, Lang("status_not_initialized"), std::nullopt};
    if (module["inited"].Val().ToBool()) {
        status = module["enabled"].Val().ToBool()
                     ? TModuleStatus{Colour::Green, Lang("status_enabled"), stateTime}
                     : TModuleStatus{Colour::Grey, Lang("status_disabled"), stateTime};
    }
    // While a command is in progress the time shown is when it was created, not when the state
    // last changed. A verb other than these three leaves the status as it was.
    if (TAssoc *command = CommandInProgress(module)) {
        const QString verb = (*command)["command"].Val().ToString();
        const qint64 queued = (*command)["ctime"].Val().ToInt64();
        if (verb == QLatin1String("on")) {
            status = {Colour::Yellow, Lang("status_starting"), queued};
        } else if (verb == QLatin1String("off")) {
            status = {Colour::Yellow, Lang("status_shutdown"), queued};
        } else if (verb == QLatin1String("init")) {
            status = {Colour::Yellow, Lang("status_initialization"), queued};
        }
    }
    // Must stay last so that a defect wins over the rest: an enabled module with "off" in progress
    // and a defect shows the red error, dated by state_time again.
    if (module["defected"].Val().ToBool()) {
        status = {Colour::Red, Lang("status_error"), stateTime};
    }
    return status;
}

void StatusReport(std::int64_t, TAssoc &entry, const QStringList &pieces)
{
    // The key must be the second of exactly two pieces. The tests run from left to right, so at(1)
    // is reached only when it exists.
    const bool known = pieces.size() == 2 && !pieces.at(1).isEmpty() && App->IsSet("modules") &&
                       (*App)["modules"].IsSet(pieces.at(1));
    if (known) {
        const QString &key = pieces.at(1);
        TAssoc &module = (*App)["modules"][key];
        QStringList lines{
            Line("module", key + QLatin1Char(' ') + module["architecture"].Val().ToString() +
                               QStringLiteral(" (") + module["version"].Val().ToString() + QLatin1Char(')')),
            Line("profile", module["profile"].Val().ToString()),
        };
        if (TAssoc *profile = LaunchProfile(module)) {
            lines << Line("launch_command", DashWhenEmpty((*profile)["start_command"].Val().ToString()))
                  << Line("directory", DashWhenEmpty((*profile)["start_directory"].Val().ToString()));
        }
        const std::uint64_t handle = module["handle"].Val().ToUInt64();
        // NoProcess is the handle value of a module without a process and is printed as a dash.
        lines << Line("status", StatusWord(ModuleStatus(module)))
              << Line("process_pid",
                      handle == Platform::NoProcess ? QStringLiteral("-") : QString::number(handle));
        entry["result"].SetVal(lines.join(CrLf));
    }
    // Outside the test above, so a request for an unknown module is finished as well and does not
    // stay in the queue.
    entry["done"].SetVal(true);
    entry["delete"].SetVal(true);
}

} // namespace Tarn::API

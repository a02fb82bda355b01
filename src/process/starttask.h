#pragma once

// What one module start task works on, the helpers its stages share (the report step, the address and
// file-name checks, the log size rule) and the stages themselves, in the order the task runs them.

#include "core/assocarrays.h"
#include "process/launcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace Tarn::Launcher {

struct StartTaskRecord
{
    StartInputs in;
    QString module_ip;              // first valid address of in.ip
    QStringList module_ips;         // the module's own distinct addresses, zone suffix removed
    QStringList listen_ips;         // module_ips plus the bind addresses of the served domains
    QList<std::int64_t> host_array; // ids of the hosts-file requests this start queued
    QString root_digest;            // digest of the root certificate once the module certificate ran
    bool kept = false;              // the process runs below a module keeper
};

// A text of a report: a language key that the report step looks up, or a text taken as it is, and
// what follows it (what a tool said, for one).
struct ReportText
{
    QString text;
    bool isKey = false;
    QString detail{};
};
inline ReportText LangKey(const char *key, const QString &detail = QString())
{
    return {QString::fromLatin1(key), true, detail};
}
inline ReportText Plain(const QString &text)
{
    return {text, false};
}

// The report step: records the failure on the task's command (not marked error_not_defect, no exit
// code) through the main thread. Always returns false, so a stage can end with `return Report(...)`.
bool Report(const StartTaskRecord &task, const QString &obj, const ReportText &msg, const ReportText &descr);

// A part of an address list with its zone suffix ("%12") cut off.
QString WithoutZone(const QString &part);
bool IsAddress(const QString &text);

// True for a domain that this module serves: not defected, its project switched on and the module as
// its http_engine.
bool IsServedDomain(const AssocArrays::TAssoc &domain, const QString &module);
// The same from the values of the domain's defected, project_enabled and http_engine children.
bool IsServedDomain(const Variant &defected, const Variant &projectEnabled, const Variant &httpEngine,
                    const QString &module);

// A name that can stand as one file or folder name inside a folder: no separator, not "." or "..".
bool IsPlainFileName(const QString &name);

// The log size rule: at this limit or above nothing is held to a size.
inline constexpr std::int64_t LogLimitOff = 104857600;
// Whether a log file must go: the limit is on and it is 0, or the file is larger than the limit.
bool LogTooLarge(const QString &path, std::int64_t maxfilesize);

// The parsed form of one JSON input; an empty text gives an empty tree.
void ParseInput(AssocArrays::TAssoc &tree, const QString &json);

// The task's copy of the domains, read only; an empty node when it has none.
const AssocArrays::TAssoc &DomainsOf(const StartTaskRecord &task);

// The first stages: the profile's clean folders are emptied (the folder itself stays; one that does not
// exist is skipped) and its missing work folders made with their missing parents. False once a failure
// is reported.
bool CleanFolders(StartTaskRecord &task);
bool CreateWorkFolders(StartTaskRecord &task);

// The address stage: fills module_ip, module_ips and listen_ips from the profile's addresses, checked
// against what the module accepts, and the bind addresses of the domains it serves. Parts that are no
// address are passed over; a second address for a module that takes one, or an IPv6 address for one
// without IPv6, is reported.
bool CollectAddresses(StartTaskRecord &task);

// Generates every configuration file of the profile's configs anew (at every start and
// initialisation); the first failure is reported and ends the stage.
bool GenerateModuleConfigs(StartTaskRecord &task);

// The walk over the project domains once the module's files are generated: each domain's logs held to
// the profile's limit, the address it is served on, its host names for the hosts file and its
// certificate. One walk in key order; the first failure is reported and ends it.
bool WalkDomains(StartTaskRecord &task);

// Queues the module's own names (the module and "<module>.local") at its first address and records that
// address for their removal at the module's stop. Main thread.
void QueueModuleNames(StartTaskRecord &task);

// Runs step with the task's guard: whatever it throws is reported on the task's command, which waits
// for its error or done.
void RunGuarded(StartTaskRecord &task, const std::function<void()> &step);

// The end of a module start: the module is marked initialised, and an enabled module's process is
// created with its log file, recorded in the module's run state and watched until it ends. A restart
// within the settling time after the module's last state change waits for its rest on a main-thread
// timer, and a start whose host names are queued for the hosts file waits on the main thread until
// they are written; the steps after either wait, and the record of the process's end, run on the start
// pool. Returns once the process is created or a wait has begun, at once after a reported failure or
// for a module that is only initialised.
void Launch(const std::shared_ptr<StartTaskRecord> &task);

// True when the command line names a program that colours its output unless told not to: as a whole
// word (its file name or a folder of that name), ignoring case.
bool WantsNoColor(const QString &commandLine);

} // namespace Tarn::Launcher

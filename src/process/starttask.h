#pragma once

// What one module start task works on, and the helpers its stages share: the report step, the address
// and file-name checks and the log size rule.

#include "process/launcher.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace Tarn::AssocArrays {
class TAssoc;
}

namespace Tarn::Launcher {

struct StartTaskRecord
{
    StartInputs in;
    QString module_ip;              // first valid address of in.ip
    QStringList module_ips;         // the module's own distinct addresses, zone suffix removed
    QStringList listen_ips;         // module_ips plus the bind addresses of the served domains
    QList<std::int64_t> host_array; // ids of the hosts-file requests this start queued
    QString root_digest;            // digest of the root certificate once the module certificate ran
};

// A text of a report: a language key that the report step looks up, or a text taken as it is.
struct ReportText
{
    QString text;
    bool isKey = false;
};
inline ReportText LangKey(const char *key)
{
    return {QString::fromLatin1(key), true};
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
bool IsServedDomain(AssocArrays::TAssoc &domain, const QString &module);

// A name that can stand as one file or folder name inside a folder: no separator, not "." or "..".
bool IsPlainFileName(const QString &name);

// The log size rule: at this limit or above nothing is held to a size.
inline constexpr std::int64_t LogLimitOff = 104857600;
// Whether a log file must go: the limit is on and it is 0, or the file is larger than the limit.
bool LogTooLarge(const QString &path, std::int64_t maxfilesize);

// The parsed form of one JSON input; an empty text gives an empty tree.
void ParseInput(AssocArrays::TAssoc &tree, const QString &json);

} // namespace Tarn::Launcher

/*
 * Small helpers that the start stages share: reporting a failure, testing addresses, domains and
 * file names, the log size rule and parsing JSON inputs. They keep no state of their own.
 */
#include "process/starttask.h"
#include "runtime/lang.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_files.h"
#include "core/utils_text.h"

namespace Tarn::Launcher {

using AssocArrays::TAssoc;

bool Report(const StartTaskRecord &task, const QString &obj, const ReportText &msg, const ReportText &descr)
{
    RunOnMain([&] {
        // Language keys are looked up inside the main-thread step. The lambda holds references to
        // the arguments, so it must finish before this function returns.
        const auto textOf = [](const ReportText &t) { return t.isKey ? Lang(t.text) : t.text; };
        Log::AddErr(task.in.CmdNum, obj, textOf(msg), textOf(descr), false);
    });
    return false;
}

QString WithoutZone(const QString &part)
{
    const qsizetype zone = part.lastIndexOf(u'%');
    return zone < 0 ? part : part.left(zone);
}

bool IsAddress(const QString &text)
{
    return Utils::IsIP(text) || Utils::IsIP6(text);
}

bool IsServedDomain(TAssoc &domain, const QString &module)
{
    // The module name is compared with letter case.
    return !domain["defected"].Val().ToBool() && domain["project_enabled"].Val().ToBool() &&
           domain["http_engine"].Val().ToString() == module;
}

bool IsPlainFileName(const QString &name)
{
    // Both slashes are refused on every platform.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

bool LogTooLarge(const QString &path, std::int64_t maxfilesize)
{
    // A limit of 0 answers true without reading the size; 104857600 or more answers false.
    return maxfilesize < LogLimitOff && (maxfilesize == 0 || Utils::File_GetSize(path) > maxfilesize);
}

void ParseInput(TAssoc &tree, const QString &json)
{
    tree.Clear();
    if (!json.isEmpty())
        tree.FromJSON(json);
}

} // namespace Tarn::Launcher

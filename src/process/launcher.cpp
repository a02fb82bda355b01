/*
 * Runs a module start as a chain of stages over one StartTaskRecord. Start wraps the inputs in a
 * function; each call of it builds a new record and takes it through RunStages: folders,
 * addresses, certificate, configuration files, domains and at last Launch. A stage that fails
 * reports the cause itself and returns false, which ends the chain. The small checks on addresses,
 * names and log sizes are shared with the other steps of a start.
 */
#include "process/launcher.h"

#include "core/assocarrays.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/runonmain.h"
#include "core/utils_files.h"
#include "core/utils_text.h"
#include "process/certificates.h"
#include "process/starttask.h"
#include "runtime/handlerguard.h"
#include "runtime/lang.h"
#include "runtime/mainpass.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace Tarn::Launcher {

using AssocArrays::TAssoc;
using AssocArrays::TAssocEntry;

namespace {

void RunStages(const std::shared_ptr<StartTaskRecord> &task)
{
    if (!CleanFolders(*task) || !CreateWorkFolders(*task) || !CollectAddresses(*task))
        return;
    // Needs the addresses collected above for the certificate's names, and must precede
    // WalkDomains, which uses the root digest it computes.
    if (task->in.ssl_auto_cert && !MakeModuleCertificate(*task))
        return;
    if (!GenerateModuleConfigs(*task) || !WalkDomains(*task))
        return;
    // No stage after these reads the domains, and the launch keeps the task while the module starts.
    task->in.domains.reset();
    Launch(task);
}

// The start tasks wait mostly for the main thread and the disk, so twice the processors keep the
// processors busy.
constexpr int StartThreadsPerProcessor = 2;
constexpr int LeastStartThreads = 4;

} // namespace

std::function<void()> Start(StartInputs inputs)
{
    // std::function needs a callable that can be copied; sharing the inputs keeps such copies
    // cheap. Each call copies them into its own record, so resetting domains there leaves the
    // captured ones alone.
    auto captured = std::make_shared<const StartInputs>(std::move(inputs));
    return [captured]() {
        auto task = std::make_shared<StartTaskRecord>(StartTaskRecord{*captured, {}, {}, {}, {}, {}, false});
        RunGuarded(*task, [&task] { RunStages(task); });
    };
}

QThreadPool &StartPool()
{
    static QThreadPool pool;
    // A static local is initialised once even when several threads arrive together, so the pool is
    // sized a single time. One processor gives 4 threads (2 is below the least), eight give 16.
    static const bool sized = [] {
        pool.setMaxThreadCount(
            qMax(LeastStartThreads, StartThreadsPerProcessor * QThread::idealThreadCount()));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

void RunGuarded(StartTaskRecord &task, const std::function<void()> &step)
{
    // The handler holds task by reference, so the record must live until RunPoolTask is done with
    // it.
    RunPoolTask(QStringLiteral("Launcher::Start"), step, [&task](const QString &reason) {
        Report(task, QString(), Plain(reason), LangKey("err_failed_to_start_module"));
    });
}

// Returns false in every case, so that a failing stage can report and end in one return statement.
bool Report(const StartTaskRecord &task, const QString &obj, const ReportText &msg, const ReportText &descr)
{
    RunOnMain([&] {
        // A key is translated here, on the main thread, and the detail is added after a space, so
        // it stays untranslated.
        const auto textOf = [](const ReportText &t) {
            const QString text = t.isKey ? Lang(t.text) : t.text;
            return t.detail.isEmpty() ? text : text + u' ' + t.detail;
        };
        Log::AddErr(task.in.CmdNum, obj, textOf(msg), textOf(descr), false);
    });
    MainPass::Wake();
    return false;
}

QString WithoutZone(const QString &part)
{
    // A zone names the network interface of an IPv6 address: fe80::1%eth0 becomes fe80::1, and
    // text without % comes back whole.
    const qsizetype zone = part.lastIndexOf(u'%');
    return zone < 0 ? part : part.left(zone);
}

bool IsAddress(const QString &text)
{
    return Utils::IsIP(text) || Utils::IsIP6(text);
}

bool IsServedDomain(const TAssoc &domain, const QString &module)
{
    return IsServedDomain(ChildValue(domain, "defected"), ChildValue(domain, "project_enabled"),
                          ChildValue(domain, "http_engine"), module);
}

bool IsServedDomain(const Variant &defected, const Variant &projectEnabled, const Variant &httpEngine,
                    const QString &module)
{
    // Serving goes by the HTTP engine alone; being the PHP engine of a domain does not count.
    return !defected.ToBool() && projectEnabled.ToBool() && httpEngine.ToString() == module;
}

bool IsPlainFileName(const QString &name)
{
    // Accepts a single path component only. The null character is refused because a path handed to
    // the system as a C string would end there.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

bool LogTooLarge(const QString &path, std::int64_t maxfilesize)
{
    // LogLimitOff or more means no limit, and 0 makes any log too large. Otherwise the size must
    // exceed the limit: with 100, a log of 100 bytes stays and one of 101 does not.
    return maxfilesize < LogLimitOff && (maxfilesize == 0 || Utils::File_GetSize(path) > maxfilesize);
}

void ParseInput(TAssoc &tree, const QString &json)
{
    tree.Clear();
    if (!json.isEmpty())
        tree.FromJSON(json);
}

const TAssoc &DomainsOf(const StartTaskRecord &task)
{
    // Gives an empty tree once RunStages has dropped the domains, so loops over the result simply
    // do nothing.
    return task.in.domains ? *task.in.domains : AssocArrays::EmptyNode();
}

namespace {

// Only a folder below a top-level folder of the installation may be emptied, links resolved: the
// root, its top-level folders and anything outside hold what the user keeps.
bool MayBeEmptied(const QString &path, const QString &root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // With root /opt/tarn, /opt/tarn/temp/web gives temp/web and passes; /opt/tarn/temp gives
    // temp, without a slash, and /etc gives ../../etc, so both are refused.
    const QString relative = QDir(canonicalRoot).relativeFilePath(QFileInfo(path).canonicalFilePath());
    return !canonicalRoot.isEmpty() && !QDir::isAbsolutePath(relative) &&
           !relative.startsWith(QStringLiteral("..")) && relative.contains(u'/');
}

} // namespace

bool CleanFolders(StartTaskRecord &task)
{
    TAssoc folders(false);
    ParseInput(folders, task.in.clean_directories);
    for (const Variant &key : folders.AscKeys()) {
        const QString path = folders[key].Val().ToString();
        // A folder that does not exist has nothing to empty and is no error.
        if (path.isEmpty() || !QFileInfo(path).isDir())
            continue;
        // Each folder is checked just before it is emptied, so those earlier in key order are
        // already empty when a later one is refused.
        if (!MayBeEmptied(path, task.in.root_dir))
            return Report(
                task, path,
                Plain(QStringLiteral("A folder to empty must lie inside a folder of the installation.")),
                LangKey("err_failed_del_obj"));
        if (const QString failure = Utils::IO_DeleteDir(path, true); !failure.isEmpty())
            return Report(task, QString(), Plain(failure), LangKey("err_failed_del_obj"));
    }
    return true;
}

bool CreateWorkFolders(StartTaskRecord &task)
{
    TAssoc folders(false);
    ParseInput(folders, task.in.directories);
    for (const Variant &key : folders.AscKeys()) {
        const QString path = folders[key].Val().ToString();
        if (path.isEmpty() || QFileInfo(path).isDir())
            continue;
        std::error_code error;
        // Makes missing parent folders as well, and this overload gives a failure back in error
        // where the other would throw.
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error)
            return Report(task, path, Plain(QString::fromStdString(error.message())),
                          LangKey("err_failed_create_dir"));
    }
    return true;
}

namespace {

void AddBindAddresses(StartTaskRecord &task)
{
    for (const TAssocEntry &entry : DomainsOf(task).All()) {
        const TAssoc &domain = *entry.Value;
        if (!IsServedDomain(domain, task.in.ModuleName))
            continue;
        // These addresses extend listen_ips only; module_ip and module_ips keep to the module's
        // own setting.
        for (const QString &part : ChildValue(domain, "bind_ip").ToString().split(u' ')) {
            const QString address = WithoutZone(part);
            if (IsAddress(address) && !task.listen_ips.contains(address))
                task.listen_ips << address;
        }
    }
}

} // namespace

bool CollectAddresses(StartTaskRecord &task)
{
    const QString &ip = task.in.ip;
    // With no address set, the bind addresses of the domains are not collected either, and all the
    // address lists stay empty.
    if (ip.isEmpty())
        return true;
    const QStringList parts = ip.split(u' ');
    // Counts the parts as written, before duplicates and parts that are no address are dropped.
    if (!task.in.can_multi && parts.size() >= 2)
        return Report(task, ip, LangKey("err_multi_ip_not_support"), LangKey("err_error_in_mod_settings"));
    for (const QString &part : parts) {
        const QString address = WithoutZone(part);
        if (!IsAddress(address) || task.module_ips.contains(address))
            continue;
        if (!task.in.can_ipv6 && Utils::IsIP6(address))
            return Report(task, ip, LangKey("err_ipv6_not_support"), LangKey("err_error_in_mod_settings"));
        if (task.module_ip.isEmpty())
            task.module_ip = address;
        task.module_ips << address;
        if (!task.listen_ips.contains(address))
            task.listen_ips << address;
    }
    // Comes last, so the module's own addresses lead listen_ips and a bind address equal to one of
    // them is not added twice.
    AddBindAddresses(task);
    return true;
}

} // namespace Tarn::Launcher
